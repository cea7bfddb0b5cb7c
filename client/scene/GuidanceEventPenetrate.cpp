/*
 * Decides whether the mask takes a pointer event, by inverting a hit test against the target's
 * rectangle.
 */
#include "scene/GuidanceEventPenetrate.h"

#include "engine/app/Log.h"
#include "engine/ui/RectTransformUtility.h"

void GuidanceEventPenetrate::SetTargetImage(engine::Image* target) {
  targetImage = engine::Ref<engine::Image>(target);
  if (!target) engine::Log::Warning("置空");
}

bool GuidanceEventPenetrate::IsRaycastLocationValid(const glm::vec2& sp, engine::Camera* eventCamera) {
  engine::Image* target = targetImage.get();
  // Without a target there is no hole, so the mask takes every event.
  if (!target) return true;
  return !engine::RectTransformUtility::RectangleContainsScreenPoint(target->rectTransform(), sp, eventCamera);
}

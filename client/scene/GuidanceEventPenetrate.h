// The tutorial mask's pointer filter: with a target image, a press inside the image's rectangle
// passes through the mask to the control below; everywhere else the mask takes it.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Graphic.h"

class GuidanceEventPenetrate : public engine::Component, public engine::ICanvasRaycastFilter {
  QM_COMPONENT(GuidanceEventPenetrate)

 public:
  engine::Ref<engine::Image> targetImage;

  // Sets the image whose rectangle lets events through; absent clears it (and warns).
  void SetTargetImage(engine::Image* target);
  // True when the mask takes the event at this screen point.
  bool IsRaycastLocationValid(const glm::vec2& sp, engine::Camera* eventCamera) override;
};

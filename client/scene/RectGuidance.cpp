/*
 * Shrinks a rectangular hole in the mask onto a target image, easing width and height separately.
 * Init measures the target, places the centre and picks starting extents that cover the canvas;
 * Update moves both towards the target's. The offsets are half-sizes in canvas units. There is no
 * finished state or callback: once both axes settle, Update keeps running without writing to the
 * material.
 */
#include "scene/RectGuidance.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Mathf.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "scene/Guidance.h"
#include "scene/GuidanceEventPenetrate.h"

namespace {
struct Registration {
  engine::Ref<RectGuidance> instance;
};
}  // namespace

RectGuidance* RectGuidance::instance() { return engine::Player::Current().state().Get<Registration>().instance.get(); }

void RectGuidance::Awake() { player().state().Get<Registration>().instance = engine::Ref<RectGuidance>(this); }

void RectGuidance::Init(engine::Image* targetImage) {
  if (!targetImage) throw std::runtime_error("RectGuidance.Init: the target image is absent");
  target = engine::Ref<engine::Image>(targetImage);
  eventPenetrate_ = engine::Ref<GuidanceEventPenetrate>(gameObject().GetComponent<GuidanceEventPenetrate>());
  if (GuidanceEventPenetrate* filter = eventPenetrate_.get()) filter->SetTargetImage(targetImage);
  engine::Canvas& canvas = guidance::FindCanvas(player(), "Canvas", "RectGuidance");
  corners_ = targetImage->rectTransform().GetWorldCorners();
  const glm::vec2 bottomLeft = guidance::WorldToCanvasPos(canvas, corners_[0]);
  // Corner 3 is the far end of the bottom edge and corner 1 the top of the left one, so a 300 by
  // 100 target gives 150 and 50.
  targetOffsetX_ = glm::distance(bottomLeft, guidance::WorldToCanvasPos(canvas, corners_[3])) * 0.5f;
  targetOffsetY_ = glm::distance(bottomLeft, guidance::WorldToCanvasPos(canvas, corners_[1])) * 0.5f;
  const glm::vec2 centre = guidance::HoleCentre(canvas, corners_);
  material_ = guidance::MaskMaterial(gameObject(), "rect", "RectGuidance");
  material_->SetVector("_Center", glm::vec4(centre.x, centre.y, 0.0f, 0.0f));

  // Start from a rectangle that covers the whole canvas: the diagonal corners widen it, the other
  // two make it taller.
  const auto canvasCorners = canvas.gameObject().EnsureRectTransform().GetWorldCorners();
  for (int i = 0; i < 4; ++i) {
    const float d = glm::distance(guidance::WorldToCanvasPos(canvas, canvasCorners[i]), centre);
    // Each pair touches all four canvas sides, and a distance is never shorter than its x or y
    // part, so both extents reach far enough. With both at 0 before, a centre at (400, 300) from
    // the middle of a 1920 by 1080 canvas gives about 1598 and 1381.
    float& offset = (i == 0 || i == 2) ? currentOffsetX_ : currentOffsetY_;
    offset = std::max(offset, d);
  }
  material_->SetFloat("_SliderX", currentOffsetX_);
  material_->SetFloat("_SliderY", currentOffsetY_);
}

void RectGuidance::Update() {
  const auto dt = static_cast<float>(player().time().deltaTime());
  auto axis = [&](float& current, float targetValue, float& velocity, const char* parameter) {
    const float next = engine::Mathf::SmoothDamp(current, targetValue, velocity, shrinkTime_, dt);
    // A settled axis stops here while the other goes on.
    if (engine::Mathf::Approximately(next, current)) return;
    current = next;
    // The material is absent until Init has run, while Update may already be called.
    if (material_) material_->SetFloat(parameter, current);
  };
  axis(currentOffsetX_, targetOffsetX_, shrinkVelocityX_, "_SliderX");
  axis(currentOffsetY_, targetOffsetY_, shrinkVelocityY_, "_SliderY");
}

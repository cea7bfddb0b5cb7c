/*
 * Shrinks a round hole in the mask until it frames a target image. Awake registers the component
 * for instance(), Init measures the target and the canvas and sets the starting circle, and Update
 * eases the radius until it stops changing, then runs the callback. World corners go through the
 * guidance helpers first, so that centre and radii are in the same canvas-local units. The event
 * filter is optional and is given the same target.
 */
#include "scene/CircleGuidance.h"

#include <algorithm>
#include <stdexcept>

#include "engine/app/Log.h"
#include "engine/core/Mathf.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "scene/Guidance.h"
#include "scene/GuidanceEventPenetrate.h"

namespace {
struct Registration {
  engine::Ref<CircleGuidance> instance;
};
}  // namespace

CircleGuidance* CircleGuidance::instance() {
  return engine::Player::Current().state().Get<Registration>().instance.get();
}

void CircleGuidance::Awake() { player().state().Get<Registration>().instance = engine::Ref<CircleGuidance>(this); }

void CircleGuidance::Init(engine::Image* targetImage, std::function<void()> cb) {
  if (!targetImage) throw std::runtime_error("CircleGuidance.Init: the target image is absent");
  callBack = std::move(cb);
  target = engine::Ref<engine::Image>(targetImage);
  isAniPlay_ = true;
  eventPenetrate_ = engine::Ref<GuidanceEventPenetrate>(gameObject().GetComponent<GuidanceEventPenetrate>());
  if (GuidanceEventPenetrate* filter = eventPenetrate_.get()) filter->SetTargetImage(targetImage);
  engine::Canvas& canvas = guidance::FindCanvas(player(), "Canvas", "CircleGuidance");

  corners_ = targetImage->rectTransform().GetWorldCorners();
  // Corners 0 and 2 are opposite, so a 300 by 400 target gives half of 500: a radius of 250, which
  // just reaches its corners.
  radius_ = glm::distance(guidance::WorldToCanvasPos(canvas, corners_[0]),
                          guidance::WorldToCanvasPos(canvas, corners_[2])) * 0.5f;
  const glm::vec2 centre = guidance::HoleCentre(canvas, corners_);
  targetPos = targetImage->transform().position();
  material_ = guidance::MaskMaterial(gameObject(), "circle", "CircleGuidance");
  material_->SetVector("_Center", glm::vec4(centre.x, centre.y, 0.0f, 0.0f));

  // Start from a circle that covers the whole canvas.
  for (const glm::vec3& corner : canvas.gameObject().EnsureRectTransform().GetWorldCorners())
    currentRadius_ = std::max(currentRadius_, glm::distance(guidance::WorldToCanvasPos(canvas, corner), centre));
  // The farthest canvas corner decides: with currentRadius_ at 0 before, a hole in the middle of a
  // 1920 by 1080 canvas starts at about 1101.
  material_->SetFloat("_Slider", currentRadius_);
}

void CircleGuidance::Update() {
  if (!isAniPlay_) return;
  // A frame in which no game time passed (paused time, the first frame) moves nothing and so
  // says nothing about having settled.
  const auto dt = static_cast<float>(player().time().deltaTime());
  if (dt <= 0.0f) return;
  const float next = engine::Mathf::SmoothDamp(currentRadius_, radius_, shrinkVelocity_, shrinkTime_, dt);
  // A negligible step counts as settled, because the eased value approaches radius_ and need not
  // equal it exactly.
  if (!engine::Mathf::Approximately(next, currentRadius_)) {
    currentRadius_ = next;
    if (material_) material_->SetFloat("_Slider", currentRadius_);
    return;
  }
  isAniPlay_ = false;
  // Forget the callback before running it, so that one started from inside it is kept.
  auto done = std::move(callBack);
  // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
  callBack = nullptr;
  if (done) done();
}

void CircleGuidance::OnFinished() {
  if (GuidanceEventPenetrate* filter = eventPenetrate_.get()) filter->SetTargetImage(nullptr);
}

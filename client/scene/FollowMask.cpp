/*
 * Keeps a fixed-size mask hole centred on the target's image as it moves. Awake fetches the
 * material and the canvas and throws without them; Update recomputes the centre.
 */
#include "scene/FollowMask.h"

#include "engine/app/Log.h"
#include "scene/Guidance.h"

void FollowMask::Awake() {
  material_ = guidance::MaskMaterial(gameObject(), "circle", "FollowMask");
  canvas_ = engine::Ref<engine::Canvas>(&guidance::FindCanvas(player(), "UI Root/Canvas", "FollowMask"));
  TakeTarget();
  material_->SetFloat("_Slider", kRadius);
}

void FollowMask::TakeTarget() {
  engine::SceneObject* t = target.get();
  // Recorded even when there is no image, so Update does not retry every frame and the warning
  // comes once per change of target.
  rectOf_ = t;
  auto* image = t ? t->GetComponent<engine::Image>() : nullptr;
  rect_ = engine::Ref<engine::RectTransform>(image ? &image->rectTransform() : nullptr);
  if (t && !image) engine::Log::Warning("FollowMask: {0} has no image to follow", t->name());
}

void FollowMask::Update() {
  if (target.get() != rectOf_) TakeTarget();
  engine::RectTransform* rect = rect_.get();
  engine::Canvas* canvas = canvas_.get();
  // Without a rectangle the hole stays at its last centre.
  if (!rect || !canvas) return;
  corners_ = rect->GetWorldCorners();
  const glm::vec2 centre = guidance::HoleCentre(*canvas, corners_);
  material_->SetVector("_Center", glm::vec4(centre.x, centre.y, 0.0f, 0.0f));
}

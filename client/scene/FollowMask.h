// A round tutorial hole of fixed radius (246 canvas units) that follows a target object's image
// every frame, writing "_Center" and "_Slider" of the mask image's material.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

class FollowMask : public engine::Component {
  QM_COMPONENT(FollowMask)

 public:
  static constexpr float kRadius = 246.0f;

  // The followed object; it must carry an image. A scene setting, also writable by scripts.
  engine::Ref<engine::SceneObject> target;

  void Awake() override;
  void Update() override;

 private:
  // Takes the rectangle of the target's image (again, when scripts changed the target).
  void TakeTarget();

  std::shared_ptr<engine::Material> material_;
  std::array<glm::vec3, 4> corners_{};
  engine::Ref<engine::Canvas> canvas_;
  engine::Ref<engine::RectTransform> rect_;
  engine::SceneObject* rectOf_ = nullptr;  // the target the rectangle was taken from
};

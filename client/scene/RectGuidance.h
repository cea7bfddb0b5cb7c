// The tutorial's rectangular hole: the mask's rectangle shrinks, each axis on its own, from
// covering the canvas to the target image's rectangle, and keeps following its latest targets.
// It writes "_Center", "_SliderX" and "_SliderY" (half extents) of the mask image's material.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/Graphic.h"

class GuidanceEventPenetrate;

class RectGuidance : public engine::Component {
  QM_COMPONENT(RectGuidance)

 public:
  // The last created component (absent once destroyed).
  static RectGuidance* instance();

  engine::Ref<engine::Image> target;

  void Init(engine::Image* target);

  // Inspection (scripts and tests).
  float targetOffsetX() const { return targetOffsetX_; }
  float targetOffsetY() const { return targetOffsetY_; }
  float currentOffsetX() const { return currentOffsetX_; }
  float currentOffsetY() const { return currentOffsetY_; }

  void Awake() override;
  void Update() override;

 private:
  std::array<glm::vec3, 4> corners_{};
  float targetOffsetX_ = 0.0f;
  float targetOffsetY_ = 0.0f;
  std::shared_ptr<engine::Material> material_;
  float currentOffsetX_ = 0.0f;
  float currentOffsetY_ = 0.0f;
  float shrinkTime_ = 0.5f;
  engine::Ref<GuidanceEventPenetrate> eventPenetrate_;
  float shrinkVelocityX_ = 0.0f;
  float shrinkVelocityY_ = 0.0f;
};

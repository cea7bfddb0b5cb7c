// The tutorial's round hole: after Init the mask's circle shrinks from covering the whole canvas
// down to the circle around the target image (half its diagonal), then the callback runs once.
// It writes "_Center" and "_Slider" of the mask image's material, in canvas-local units.
#pragma once

#include <array>
#include <functional>
#include <glm/glm.hpp>
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/Graphic.h"

class GuidanceEventPenetrate;

class CircleGuidance : public engine::Component {
  QM_COMPONENT(CircleGuidance)

 public:
  // The last created component (absent once destroyed).
  static CircleGuidance* instance();

  engine::Ref<engine::Image> target;
  glm::vec3 targetPos{0.0f};  // the target's world position at Init
  std::function<void()> callBack;

  void Init(engine::Image* target, std::function<void()> callBack);
  // Ends the step for event filtering: the filter lets nothing through any more.
  void OnFinished();

  // Inspection (scripts and tests).
  float radius() const { return radius_; }
  float currentRadius() const { return currentRadius_; }
  bool isAniPlay() const { return isAniPlay_; }

  void Awake() override;
  void Update() override;

 private:
  std::array<glm::vec3, 4> corners_{};
  float radius_ = 0.0f;
  std::shared_ptr<engine::Material> material_;
  float currentRadius_ = 0.0f;
  float shrinkTime_ = 0.1f;
  engine::Ref<GuidanceEventPenetrate> eventPenetrate_;
  bool isAniPlay_ = false;
  float shrinkVelocity_ = 0.0f;
};

// Start-up set-up of an object that runs a behaviour tree: it makes sure the object has a
// behaviour-tree runtime (given this component's tree asset, when it has one), keeps an idle
// 10-second interval on the timer, and moves the object to the world origin over one second with
// an ease-out-sine curve.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>

#include "engine/assets/TextAsset.h"
#include "engine/core/Component.h"

class RotateTask : public engine::Component {
  QM_COMPONENT(RotateTask)

 public:
  static constexpr float kMoveSeconds = 1.0f;
  static constexpr float kIdleInterval = 10.0f;

  // The tree document for the runtime this component adds (may be absent).
  std::shared_ptr<engine::TextAsset> behaviorTree;

  // Inspection (scripts and tests): the idle interval's timer id (0 without a timer), and
  // whether the move to the origin is still under way.
  int64_t intervalId() const { return intervalId_; }
  bool moving() const { return moving_; }

  void Start() override;
  void Update() override;

 private:
  int64_t intervalId_ = 0;
  bool moving_ = false;
  glm::vec3 from_{0.0f};
  double elapsed_ = 0.0;
};

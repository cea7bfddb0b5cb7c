// Spins its object around y at 100 degrees per second of game time.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

class Rotate : public engine::Component {
  QM_COMPONENT(Rotate)

 public:
  static constexpr float kDegreesPerSecond = 100.0f;

  void Start() override;
  void Update() override;

 private:
  glm::vec3 euler_{0.0f};
};

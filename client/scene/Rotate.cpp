/*
 * Start seeds a stored angle; Update advances that copy and writes it back, overriding rotations
 * set elsewhere.
 */
#include "scene/Rotate.h"

#include "engine/core/Player.h"
#include "engine/core/Transform.h"

void Rotate::Start() { euler_ = transform().eulerAngles(); }

void Rotate::Update() {
  euler_.y += kDegreesPerSecond * static_cast<float>(player().time().deltaTime());
  transform().setEulerAngles(euler_);
}

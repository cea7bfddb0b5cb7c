// Position, rotation and scale of a scene object relative to its parent.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Component.h"

namespace engine {

class Transform : public Component {
  QM_COMPONENT(Transform)

 public:
  glm::vec3 localPosition{0.0f};
  glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale{1.0f};

  Transform* parent() const;
  size_t childCount() const;
  Transform* GetChild(size_t index) const;
  void SetParent(Transform* parent, bool worldPositionStays = true);

  // Local-to-world matrix and the world-space values derived from it.
  glm::mat4 localToWorldMatrix() const;
  glm::vec3 position() const;
  void setPosition(const glm::vec3& world);
  glm::quat rotation() const;
  void setRotation(const glm::quat& world);
  // The world rotation as Euler angles in degrees (the same convention as localEulerAngles).
  glm::vec3 eulerAngles() const;
  void setEulerAngles(const glm::vec3& degrees);
  glm::vec3 lossyScale() const;
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
};

}  // namespace engine

// A ray in world space and what a ray cast hit.
#pragma once

#include <glm/glm.hpp>

namespace engine {

class Component;

struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
  glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct RaycastHit {
  Component* collider = nullptr;  // a Collider or a Collider2D
  glm::vec3 point{0.0f};
  float distance = 0.0f;
};

}  // namespace engine

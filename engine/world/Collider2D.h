// 2D colliders: shapes in the XY plane (at their object's Z), hit by pointer rays and touching
// each other in the fixed step like the 3D ones. Only box shapes exist.
#pragma once

#include <glm/glm.hpp>

#include <optional>

#include "engine/core/Component.h"
#include "engine/world/Ray.h"

namespace engine {

class Collider2D : public Component {
  QM_COMPONENT(Collider2D)

 public:
  bool isTrigger = false;
  template <class V>
  static void Fields(V&& v) {
    v("isTrigger", &Collider2D::isTrigger);
  }

  // Where the ray crosses the collider's plane, when that point lies inside the shape.
  virtual std::optional<float> Raycast(const Ray& ray, float maxDistance) const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// An oriented rectangle in the XY plane.
struct OrientedRect {
  glm::vec2 center{0.0f};
  glm::vec2 axis[2] = {{1, 0}, {0, 1}};
  glm::vec2 half{0.5f};
  float z = 0.0f;
};

bool Overlaps(const OrientedRect& a, const OrientedRect& b);
bool Contains(const OrientedRect& r, const glm::vec2& point);

class BoxCollider2D : public Collider2D {
  QM_COMPONENT(BoxCollider2D)

 public:
  glm::vec2 offset{0.0f};  // in the object's local space
  glm::vec2 size{1.0f};
  template <class V>
  static void Fields(V&& v) {
    v("offset", &BoxCollider2D::offset);
    v("size", &BoxCollider2D::size);
  }

  OrientedRect WorldRect() const;
  std::optional<float> Raycast(const Ray& ray, float maxDistance) const override;
};

}  // namespace engine

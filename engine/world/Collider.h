// 3D colliders: the shapes that pointer rays hit and that touch each other in the fixed step.
// A trigger reports other colliders entering, staying and leaving; two solid colliders report a
// collision. Only box shapes exist.
#pragma once

#include <glm/glm.hpp>

#include <optional>

#include "engine/core/Component.h"
#include "engine/world/Ray.h"

namespace engine {

class Collider : public Component {
  QM_COMPONENT(Collider)

 public:
  bool isTrigger = false;
  template <class V>
  static void Fields(V&& v) {
    v("isTrigger", &Collider::isTrigger);
  }

  // The distance along the ray to the nearest point of the shape, when it lies within maxDistance
  // (0 when the ray starts inside).
  virtual std::optional<float> Raycast(const Ray& ray, float maxDistance) const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// An oriented box in world space: centre, unit axes and half extents along them.
struct OrientedBox {
  glm::vec3 center{0.0f};
  glm::vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  glm::vec3 half{0.5f};
};

// Whether two boxes share interior points (boxes that only touch do not overlap).
bool Overlaps(const OrientedBox& a, const OrientedBox& b);

class BoxCollider : public Collider {
  QM_COMPONENT(BoxCollider)

 public:
  glm::vec3 center{0.0f};  // in the object's local space
  glm::vec3 size{1.0f};
  template <class V>
  static void Fields(V&& v) {
    v("center", &BoxCollider::center);
    v("size", &BoxCollider::size);
  }

  OrientedBox WorldBox() const;
  std::optional<float> Raycast(const Ray& ray, float maxDistance) const override;
};

}  // namespace engine

/*
 * The flat counterpart of the 3D box code: it enters 2D colliders into the player's Physics and
 * reduces each to a rectangle in the XY plane. WorldRect derives that rectangle from the current
 * transform at each call. Raycast meets the rectangle's plane first and then leaves the decision
 * to Contains, while Overlaps serves the contact pass.
 */
#include "engine/world/Collider2D.h"

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/world/Physics.h"

namespace engine {

void Collider2D::OnEnable() { Physics::Of(player()).Register(*this); }
void Collider2D::OnDisable() { Physics::Of(player()).Unregister(*this); }

bool Overlaps(const OrientedRect& a, const OrientedRect& b) {
  const glm::vec2 d = b.center - a.center;
  // Two rectangles are apart exactly when one of their four edge directions separates them. Z
  // takes no part, so rectangles at different depths can overlap.
  const glm::vec2 axes[4] = {a.axis[0], a.axis[1], b.axis[0], b.axis[1]};
  for (const glm::vec2& axis : axes) {
    const float ra = a.half.x * std::fabs(glm::dot(a.axis[0], axis)) + a.half.y * std::fabs(glm::dot(a.axis[1], axis));
    const float rb = b.half.x * std::fabs(glm::dot(b.axis[0], axis)) + b.half.y * std::fabs(glm::dot(b.axis[1], axis));
    if (std::fabs(glm::dot(d, axis)) >= ra + rb) return false;
  }
  return true;
}

bool Contains(const OrientedRect& r, const glm::vec2& point) {
  const glm::vec2 d = point - r.center;
  // Points on the border count as inside, unlike in Overlaps, where touching is not enough.
  return std::fabs(glm::dot(d, r.axis[0])) <= r.half.x && std::fabs(glm::dot(d, r.axis[1])) <= r.half.y;
}

OrientedRect BoxCollider2D::WorldRect() const {
  const glm::mat4 m = transform().localToWorldMatrix();
  OrientedRect r;
  const glm::vec4 c = m * glm::vec4(offset, 0.0f, 1.0f);
  r.center = glm::vec2(c);
  r.z = c.z;
  for (int i = 0; i < 2; ++i) {
    // Dropping Z before measuring the length projects the box onto the XY plane: a width of 2
    // turned 60 degrees about Y gives a half extent of 2 * 0.5 * 0.5 = 0.5.
    const glm::vec2 col(m[i]);
    const float len = glm::length(col);
    if (len > 0.0f) r.axis[i] = col / len;
    r.half[i] = std::fabs(size[i]) * 0.5f * len;
  }
  return r;
}

std::optional<float> BoxCollider2D::Raycast(const Ray& ray, float maxDistance) const {
  const OrientedRect r = WorldRect();
  // A ray running parallel to the plane is a miss, even when it lies in it.
  if (std::fabs(ray.direction.z) < 1e-9f) return std::nullopt;
  const float t = (r.z - ray.origin.z) / ray.direction.z;
  if (t < 0.0f || t > maxDistance) return std::nullopt;
  const glm::vec3 p = ray.GetPoint(t);
  if (!Contains(r, glm::vec2(p))) return std::nullopt;
  return t;
}

}  // namespace engine

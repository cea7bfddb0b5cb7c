/*
 * Enters colliders into the player's Physics while they are enabled, and supplies the box geometry
 * that its ray casts and contact pass work on. WorldBox rebuilds the world-space box from the
 * current transform at each call, so a moved object needs no update here. Raycast clips a ray
 * against that box, while Overlaps compares two finished boxes and knows nothing of their
 * colliders.
 */
#include "engine/world/Collider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/world/Physics.h"

namespace engine {

void Collider::OnEnable() { Physics::Of(player()).Register(*this); }
void Collider::OnDisable() { Physics::Of(player()).Unregister(*this); }

bool Overlaps(const OrientedBox& a, const OrientedBox& b) {
  // Separating axis test over the 3 + 3 face axes and the 9 edge-pair axes.
  constexpr float kEps = 1e-6f;
  float R[3][3], absR[3][3], absRe[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cosine between a's axis i and b's axis j; with t below, it lets the whole test run in
      // a's frame.
      R[i][j] = glm::dot(a.axis[i], b.axis[j]);
      absR[i][j] = std::fabs(R[i][j]);
      absRe[i][j] = absR[i][j] + kEps;  // keeps near-parallel edges from making a zero axis
    }
  const glm::vec3 d = b.center - a.center;
  const float t[3] = {glm::dot(d, a.axis[0]), glm::dot(d, a.axis[1]), glm::dot(d, a.axis[2])};
  for (int i = 0; i < 3; ++i) {
    const float rb = b.half[0] * absR[i][0] + b.half[1] * absR[i][1] + b.half[2] * absR[i][2];
    // Equality counts as separated: aligned unit cubes with centres 1 apart give 1 >= 0.5 + 0.5,
    // so touching faces do not overlap.
    if (std::fabs(t[i]) >= a.half[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const float ra = a.half[0] * absR[0][j] + a.half[1] * absR[1][j] + a.half[2] * absR[2][j];
    const float tj = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
    if (std::fabs(tj) >= ra + b.half[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      // The axis is the cross product of a's edge i and b's edge j. It is perpendicular to both
      // edges, so only the other two extents of each box contribute.
      const float ra = a.half[i1] * absRe[i2][j] + a.half[i2] * absRe[i1][j];
      const float rb = b.half[j1] * absRe[i][j2] + b.half[j2] * absRe[i][j1];
      const float tl = t[i2] * R[i1][j] - t[i1] * R[i2][j];
      if (std::fabs(tl) > ra + rb) return false;
    }
  }
  return true;
}

OrientedBox BoxCollider::WorldBox() const {
  const glm::mat4 m = transform().localToWorldMatrix();
  OrientedBox box;
  box.center = glm::vec3(m * glm::vec4(center, 1.0f));
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 col(m[i]);
    const float len = glm::length(col);
    // A zero-scaled axis has no direction to normalise, so the default axis stays and the half
    // extent becomes 0.
    if (len > 0.0f) box.axis[i] = col / len;
    box.half[i] = std::fabs(size[i]) * 0.5f * len;
  }
  return box;
}

std::optional<float> BoxCollider::Raycast(const Ray& ray, float maxDistance) const {
  const OrientedBox box = WorldBox();
  // Each pair of faces narrows [tmin, tmax], and an empty interval is a miss. Starting at 0 cuts
  // off whatever lies behind the origin. A ray from z = 0 along +Z at a box centred on z = 5 with
  // half extent 0.5 gets 4.5 to 5.5 and returns 4.5.
  float tmin = 0.0f, tmax = maxDistance;
  const glm::vec3 rel = ray.origin - box.center;
  for (int i = 0; i < 3; ++i) {
    const float o = glm::dot(rel, box.axis[i]);
    const float d = glm::dot(ray.direction, box.axis[i]);
    // A ray parallel to these faces never crosses them, and dividing by d would blow up; it misses
    // unless it already runs between them.
    if (std::fabs(d) < 1e-9f) {
      if (std::fabs(o) > box.half[i]) return std::nullopt;
      continue;
    }
    float t1 = (-box.half[i] - o) / d, t2 = (box.half[i] - o) / d;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return std::nullopt;
  }
  return tmin;
}

}  // namespace engine

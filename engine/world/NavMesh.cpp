/*
 * Finds the point of a triangle mesh nearest to a query point by brute force: each triangle yields
 * its own closest point, the smallest distance wins, and the caller's limit is applied last.
 */
#include "engine/world/NavMesh.h"

#include <limits>

#include "engine/core/Player.h"

namespace engine {

NavMesh& NavMesh::Of(Player& player) { return player.state().Get<NavMesh>(); }

// Region-based closest point on a triangle (Voronoi regions of the vertices, edges and face).
glm::vec3 NavMesh::ClosestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                          const glm::vec3& c) {
  const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const glm::vec3 bp = p - b;
  const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  // Proportional to c's barycentric weight; zero or less puts p's projection on or beyond edge ab.
  const float vc = d1 * d4 - d3 * d2;
  // With a=(0,0,0), b=(4,0,0), c=(0,4,0), p=(1,-2,0): d1=4, d3=-12, so the fraction is 4/16 and
  // the result (1,0,0).
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const glm::vec3 cp = p - c;
  const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // Reached only once every vertex and edge region is ruled out; a's weight is implied by the
  // other two.
  const float denom = 1.0f / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

std::optional<NavMeshHit> NavMesh::SamplePosition(const glm::vec3& point, float maxDistance) const {
  float best = std::numeric_limits<float>::max();
  glm::vec3 bestPoint{0.0f};
  for (const auto& t : triangles_) {
    const glm::vec3 q = ClosestPointOnTriangle(point, t.a, t.b, t.c);
    const float d = glm::distance(point, q);
    // Strict, so on a tie the triangle added first wins.
    if (d < best) {
      best = d;
      bestPoint = q;
    }
  }
  if (best <= maxDistance) return NavMeshHit{bestPoint, best};
  return std::nullopt;
}

}  // namespace engine

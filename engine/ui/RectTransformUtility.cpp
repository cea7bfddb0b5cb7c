/*
 * Converts between screen points and the plane of a UI rectangle. The containment test builds on
 * the local conversion, which builds on the world one, and a failure at any step passes up as
 * false with the output left unset.
 */
#include "engine/ui/RectTransformUtility.h"

#include <cmath>

#include "engine/core/RectTransform.h"

namespace engine {

glm::vec2 RectTransformUtility::WorldToScreenPoint(Camera*, const glm::vec3& world) { return {world.x, world.y}; }

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect, const glm::vec2& screenPoint,
                                                              Camera*, glm::vec3& world) {
  const glm::mat4 m = rect.localToWorldMatrix();
  const glm::vec3 a(m[0]), b(m[1]), origin(m[3]);
  const glm::vec3 n = glm::cross(a, b);
  // The z part of the normal vanishes when the plane is edge-on or an axis has zero scale, and it
  // is the divisor below.
  if (std::abs(n.z) < 1e-12f) return false;
  // The line through the screen point along z meets the plane through origin spanned by a, b.
  const glm::vec3 o(screenPoint, 0.0f);
  // With a = (1,0,1), b = (0,1,0) and the origin at zero, n is (-1,0,1); the screen point (3,2)
  // gives s = 3 and the world point (3,2,3).
  const float s = glm::dot(n, origin - o) / n.z;
  world = o + glm::vec3(0.0f, 0.0f, s);
  return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, const glm::vec2& screenPoint,
                                                              Camera* camera, glm::vec2& local) {
  glm::vec3 world;
  if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, world)) return false;
  // Solve world = origin + x*a + y*b for (x, y); a scale of zero along z does not matter here.
  const glm::mat4 m = rect.localToWorldMatrix();
  const glm::vec3 a(m[0]), b(m[1]), d = world - glm::vec3(m[3]);
  const float aa = glm::dot(a, a), ab = glm::dot(a, b), bb = glm::dot(b, b);
  const float det = aa * bb - ab * ab;
  if (std::abs(det) < 1e-20f) return false;
  const float ad = glm::dot(a, d), bd = glm::dot(b, d);
  // Cramer's rule on the dot products of both axes, so skewed or scaled axes work too.
  local = {(ad * bb - bd * ab) / det, (bd * aa - ad * ab) / det};
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, const glm::vec2& screenPoint,
                                                        Camera* camera) {
  glm::vec2 local;
  if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local)) return false;
  const Rect r = rect.rect();
  // All four edges count as inside, so a point on an edge shared by two rectangles hits both.
  return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

}  // namespace engine

// Screen points and UI rectangles. Screen-space canvases are laid out so that world x and y are
// screen pixels, so a screen point is the world point on a rectangle's plane straight behind it;
// the camera argument is accepted for every canvas kind and does not change the result.
#pragma once

#include <glm/glm.hpp>

namespace engine {

class Camera;
class RectTransform;

class RectTransformUtility {
 public:
  // The screen point of a world position.
  static glm::vec2 WorldToScreenPoint(Camera* camera, const glm::vec3& world);
  // The world point on the rectangle's plane under a screen point; false when the plane is seen
  // edge-on.
  static bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, const glm::vec2& screenPoint,
                                                 Camera* camera, glm::vec3& world);
  // The same point in the rectangle's local space (the pivot is the origin).
  static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, const glm::vec2& screenPoint,
                                                 Camera* camera, glm::vec2& local);
  static bool RectangleContainsScreenPoint(const RectTransform& rect, const glm::vec2& screenPoint,
                                           Camera* camera = nullptr);
};

}  // namespace engine

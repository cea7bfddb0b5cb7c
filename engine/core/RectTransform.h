// The transform of a UI element: a rectangle placed relative to its parent's rectangle.
//
// The anchors (anchorMin, anchorMax, fractions of the parent's rectangle) say which part of the
// parent the rectangle follows; anchoredPosition is the pivot's offset from the anchor reference
// point and sizeDelta the size beyond the anchored area. The local position's x and y are kept
// in step with these values: when a rectangle changes size, its children keep their anchored
// positions (so a stretched child follows its parent), and a rectangle moved to another parent
// keeps its own and its children's anchored positions in the new parent's rectangle. Without a
// rectangle parent the parent area is empty.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <utility>
#include <vector>

#include "engine/core/Transform.h"

namespace engine {

// A rectangle in some local space: position is its lower-left corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  glm::vec2 position() const { return {x, y}; }
  glm::vec2 size() const { return {width, height}; }
  glm::vec2 min() const { return {x, y}; }
  glm::vec2 max() const { return {x + width, y + height}; }
  glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(const glm::vec2& p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool operator==(const Rect&) const = default;
};

class RectTransform : public Transform {
  QM_COMPONENT(RectTransform)

 public:
  enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };

  glm::vec2 anchorMin() const { return anchorMin_; }
  glm::vec2 anchorMax() const { return anchorMax_; }
  glm::vec2 pivot() const { return pivot_; }
  glm::vec2 sizeDelta() const { return sizeDelta_; }
  glm::vec2 anchoredPosition() const;
  // Edges of the rectangle relative to the anchors: lower-left and upper-right.
  glm::vec2 offsetMin() const;
  glm::vec2 offsetMax() const;

  void setAnchorMin(glm::vec2 v);
  void setAnchorMax(glm::vec2 v);
  void setPivot(glm::vec2 v);
  void setSizeDelta(glm::vec2 v);
  void setAnchoredPosition(glm::vec2 v);
  void setOffsetMin(glm::vec2 v);
  void setOffsetMax(glm::vec2 v);

  // The rectangle in this transform's local space (the pivot is the origin).
  Rect rect() const;
  // Corners in local and in world space: bottom-left, top-left, top-right, bottom-right.
  std::array<glm::vec3, 4> GetLocalCorners() const;
  std::array<glm::vec3, 4> GetWorldCorners() const;

  // Anchors this rectangle to one edge of the parent, `inset` away from it, `size` long along the
  // edge's axis.
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);
  // Makes the rectangle `size` long along an axis without moving the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  // The parent's rectangle (empty without a rectangle parent).
  Rect parentRect() const;

  // The anchored positions of the rectangles of an object's subtree (the object's own when
  // `includeSelf`), parents before children; Restore puts them back after the rectangles they
  // hang on have changed, so each is placed in its parent's final rectangle.
  using Layout = std::vector<std::pair<RectTransform*, glm::vec2>>;
  static Layout CaptureLayout(const SceneObject& object, bool includeSelf);
  static void RestoreLayout(const Layout& layout);

 private:
  glm::vec2 AnchorReference() const;
  // Runs a change of this rectangle's layout and re-applies the anchored positions of every
  // rectangle below it, so that they follow the new shape.
  template <class F>
  void ChangeLayout(F&& change);

  glm::vec2 anchorMin_{0.5f, 0.5f};
  glm::vec2 anchorMax_{0.5f, 0.5f};
  glm::vec2 pivot_{0.5f, 0.5f};
  glm::vec2 sizeDelta_{100.0f, 100.0f};
};

}  // namespace engine

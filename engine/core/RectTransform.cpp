/*
 * Works out a UI rectangle from its parent's on demand: only the anchors, pivot, size delta and
 * local position are stored, and sizes come from a recursion up the chain of rectangle parents. An
 * anchored position is the local position minus an anchor reference, so a change of shape would
 * alter it. The anchor, pivot and size setters therefore go through ChangeLayout, which records
 * anchored positions, applies the change and writes them back.
 */
#include "engine/core/RectTransform.h"

#include <utility>
#include <vector>

#include "engine/core/SceneObject.h"

namespace engine {
namespace {

// Descends through children with a plain transform as well, so rectangles further down are still
// found.
void CollectDescendants(const SceneObject& object, std::vector<std::pair<RectTransform*, glm::vec2>>& out) {
  for (const auto& child : object.children()) {
    if (auto* rt = dynamic_cast<RectTransform*>(&child->transform())) out.emplace_back(rt, rt->anchoredPosition());
    CollectDescendants(*child, out);
  }
}

}  // namespace

Rect RectTransform::parentRect() const {
  if (const auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
  return {};
}

// The pivot picks the point between the two anchors. In a parent 200 wide with x = -100, anchors 0
// and 1 and pivot 0.5 give anchor 0.5, so the reference is -100 + 200 * 0.5 = 0.
glm::vec2 RectTransform::AnchorReference() const {
  const Rect pr = parentRect();
  const glm::vec2 anchor = anchorMin_ + (anchorMax_ - anchorMin_) * pivot_;
  return pr.position() + pr.size() * anchor;
}

glm::vec2 RectTransform::anchoredPosition() const { return glm::vec2(localPosition) - AnchorReference(); }

void RectTransform::setAnchoredPosition(glm::vec2 v) {
  const glm::vec2 p = AnchorReference() + v;
  localPosition.x = p.x;
  localPosition.y = p.y;
}

Rect RectTransform::rect() const {
  // With a parent 200 wide, anchors 0 and 1 and a size delta of -20, the width is 200 * 1 - 20 =
  // 180.
  const glm::vec2 size = parentRect().size() * (anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

RectTransform::Layout RectTransform::CaptureLayout(const SceneObject& object, bool includeSelf) {
  Layout layout;
  if (includeSelf)
    if (auto* rt = dynamic_cast<RectTransform*>(&object.transform())) layout.emplace_back(rt, rt->anchoredPosition());
  CollectDescendants(object, layout);
  return layout;
}

void RectTransform::RestoreLayout(const Layout& layout) {
  for (auto& [rt, pos] : layout) rt->setAnchoredPosition(pos);
}

template <class F>
void RectTransform::ChangeLayout(F&& change) {
  // Both captures must come before the change, because anchored positions are computed from the
  // current rectangles and would already be wrong afterwards.
  const Layout below = CaptureLayout(gameObject(), false);
  const glm::vec2 anchored = anchoredPosition();
  change();
  setAnchoredPosition(anchored);
  RestoreLayout(below);
}

void RectTransform::setAnchorMin(glm::vec2 v) {
  ChangeLayout([&] { anchorMin_ = v; });
}
void RectTransform::setAnchorMax(glm::vec2 v) {
  ChangeLayout([&] { anchorMax_ = v; });
}
void RectTransform::setPivot(glm::vec2 v) {
  ChangeLayout([&] { pivot_ = v; });
}
void RectTransform::setSizeDelta(glm::vec2 v) {
  ChangeLayout([&] { sizeDelta_ = v; });
}

glm::vec2 RectTransform::offsetMin() const { return anchoredPosition() - sizeDelta_ * pivot_; }
glm::vec2 RectTransform::offsetMax() const { return anchoredPosition() + sizeDelta_ * (glm::vec2(1.0f) - pivot_); }

// Moves the lower-left edges and leaves the upper-right ones in place. With pivot 0.5, anchored
// position 0 and size delta 100, going from -50 to -30 gives offset 20, anchored position 10 and
// size delta 80, so offsetMax stays 10 + 40 = 50.
void RectTransform::setOffsetMin(glm::vec2 v) {
  const glm::vec2 offset = v - offsetMin();
  const glm::vec2 anchored = anchoredPosition() + offset * (glm::vec2(1.0f) - pivot_);
  setSizeDelta(sizeDelta_ - offset);
  setAnchoredPosition(anchored);
}

void RectTransform::setOffsetMax(glm::vec2 v) {
  const glm::vec2 offset = v - offsetMax();
  // Read before setSizeDelta; the shift is weighted by the pivot so that offsetMin stays put.
  const glm::vec2 anchored = anchoredPosition() + offset * pivot_;
  setSizeDelta(sizeDelta_ + offset);
  setAnchoredPosition(anchored);
}

std::array<glm::vec3, 4> RectTransform::GetLocalCorners() const {
  const Rect r = rect();
  return {glm::vec3(r.x, r.y, 0), glm::vec3(r.x, r.y + r.height, 0), glm::vec3(r.x + r.width, r.y + r.height, 0),
          glm::vec3(r.x + r.width, r.y, 0)};
}

std::array<glm::vec3, 4> RectTransform::GetWorldCorners() const {
  auto corners = GetLocalCorners();
  const glm::mat4 m = localToWorldMatrix();
  for (auto& c : corners) c = glm::vec3(m * glm::vec4(c, 1.0f));
  return corners;
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
  const bool end = edge == Edge::Top || edge == Edge::Right;
  const float anchor = end ? 1.0f : 0.0f;
  glm::vec2 amin = anchorMin_, amax = anchorMax_, sd = sizeDelta_;
  amin[axis] = anchor;
  amax[axis] = anchor;
  sd[axis] = size;
  glm::vec2 anchored = anchoredPosition();
  // The pivot lies inside the rectangle, so its share of the size is added to the inset. For Right
  // with inset 10, size 40 and pivot 0.5 this is -10 - 20 = -30.
  anchored[axis] = end ? -inset - size * (1.0f - pivot_[axis]) : inset + size * pivot_[axis];
  ChangeLayout([&] {
    anchorMin_ = amin;
    anchorMax_ = amax;
    sizeDelta_ = sd;
  });
  // ChangeLayout has just put the old anchored position back, so the new one has to be set after
  // it.
  setAnchoredPosition(anchored);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  const int i = static_cast<int>(axis);
  glm::vec2 sd = sizeDelta_;
  // Takes off what the anchors already span: for size 120 in a parent of 200 with anchors 0.25 and
  // 0.75, the delta is 120 - 100 = 20.
  sd[i] = size - parentRect().size()[i] * (anchorMax_[i] - anchorMin_[i]);
  setSizeDelta(sd);
}

}  // namespace engine

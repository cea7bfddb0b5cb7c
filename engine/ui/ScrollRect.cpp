/*
 * Drags a content rectangle with the left button and keeps it within its limits. Beginning a drag
 * records where the pointer and the content were; each drag event places the content from those
 * two starts, then corrects it if movement is clamped. Pointer and offsets are measured in the
 * content's parent space, so a scaled parent does not change how closely the content follows.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine {

bool ScrollRect::PointerInContentParent(const PointerEventData& eventData, glm::vec2& local) const {
  RectTransform* c = content.get();
  if (!c) return false;
  const RectTransform* space = dynamic_cast<const RectTransform*>(c->parent());
  // A content whose parent has no rectangle is measured on the viewport's own plane.
  if (!space) space = &gameObject().EnsureRectTransform();
  return RectTransformUtility::ScreenPointToLocalPointInRectangle(*space, eventData.position, nullptr, local);
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
  if (eventData.button == PointerEventData::InputButton::Left) eventData.useDragThreshold = true;
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left || !isActiveAndEnabled() || !content) return;
  if (!PointerInContentParent(eventData, pointerStart_)) return;
  contentStart_ = content->anchoredPosition();
  // Set last, so OnDrag never runs without both start positions.
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
  if (!dragging_ || eventData.button != PointerEventData::InputButton::Left || !content) return;
  glm::vec2 local;
  if (!PointerInContentParent(eventData, local)) return;
  // Measured from the start rather than the previous event, so errors do not add up: a pointer
  // going from 100 to 130 moves a content that began at 5 to 35.
  glm::vec2 position = contentStart_ + (local - pointerStart_);
  const glm::vec2 now = content->anchoredPosition();
  if (!horizontal) position.x = now.x;
  if (!vertical) position.y = now.y;
  content->setAnchoredPosition(position);
  if (movementType == MovementType::Clamped) {
    // Reads the content's world corners, so the new position must already be applied.
    glm::vec2 offset = ClampOffset();
    if (!horizontal) offset.x = 0.0f;
    if (!vertical) offset.y = 0.0f;
    if (offset != glm::vec2(0.0f)) content->setAnchoredPosition(content->anchoredPosition() + offset);
  }
}

void ScrollRect::OnEndDrag(PointerEventData& eventData) {
  if (eventData.button == PointerEventData::InputButton::Left) dragging_ = false;
}

// Needs a non-null content, which OnDrag has checked.
glm::vec2 ScrollRect::ClampOffset() const {
  RectTransform* c = content.get();
  const RectTransform& viewport = gameObject().EnsureRectTransform();
  const Transform* space = c->parent();
  auto toSpace = [&](const glm::vec3& world) {
    return space ? glm::vec2(space->InverseTransformPoint(world)) : glm::vec2(world);
  };
  const auto vc = viewport.GetWorldCorners();
  const auto cc = c->GetWorldCorners();
  const glm::vec2 vMin = toSpace(vc[0]), vMax = toSpace(vc[2]);
  const glm::vec2 cMin = toSpace(cc[0]), cMax = toSpace(cc[2]);
  glm::vec2 offset{0.0f};
  for (int axis = 0; axis < 2; ++axis) {
    const float vSize = vMax[axis] - vMin[axis], cSize = cMax[axis] - cMin[axis];
    // With a viewport of 0 to 100, content at 20 to 220 leaves a gap and gets -20, while a smaller
    // one at -10 to 40 gets +10.
    if (cSize >= vSize) {
      // A larger content must cover the viewport: no gap at either end.
      if (cMin[axis] > vMin[axis]) offset[axis] = vMin[axis] - cMin[axis];
      else if (cMax[axis] < vMax[axis]) offset[axis] = vMax[axis] - cMax[axis];
    } else {
      // A smaller one stays inside it.
      if (cMin[axis] < vMin[axis]) offset[axis] = vMin[axis] - cMin[axis];
      else if (cMax[axis] > vMax[axis]) offset[axis] = vMax[axis] - cMax[axis];
    }
  }
  return offset;
}

}  // namespace engine

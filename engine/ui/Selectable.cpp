/*
 * Holds the pointer, selection and value logic of the interactive controls. Pointer and selection
 * events set private state flags, and IsInteractable gates presses, clicks, submits and drags. A
 * slider press or drag turns the screen point into a fraction of the track, then into a value.
 * Value changes pass through Set, which clamps, stores, moves the anchors of the fill and the
 * handle, and notifies last.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine {

bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled()) return false;
  // The walk starts at this object, so a group on the control itself counts. Disabled groups are
  // skipped. A group with ignoreParentGroups still has its own flag checked before it ends the
  // walk.
  for (SceneObject* o = &gameObject(); o; o = o->parent()) {
    if (auto* cg = o->GetComponent<CanvasGroup>(); cg && cg->enabled()) {
      if (!cg->interactable) return false;
      if (cg->ignoreParentGroups) break;
    }
  }
  return true;
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
  if (eventData.eventSystem) eventData.eventSystem->SetSelectedGameObject(&gameObject());
  pointerDown_ = true;
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
  // Not gated by IsInteractable, so a control that stops being interactable while held still drops
  // its pressed state on release.
  if (eventData.button == PointerEventData::InputButton::Left) pointerDown_ = false;
}

void Selectable::OnPointerEnter(PointerEventData&) { pointerInside_ = true; }
void Selectable::OnPointerExit(PointerEventData&) { pointerInside_ = false; }
void Selectable::OnSelect(BaseEventData&) { selected_ = true; }
void Selectable::OnDeselect(BaseEventData&) { selected_ = false; }

void Selectable::OnDisable() {
  // A control disabled in mid-press must not come back pressed or hovered. selected_ is left to
  // OnDeselect.
  pointerDown_ = pointerInside_ = false;
}

void Button::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
  onClick.Invoke();
}

void Button::OnSubmit(BaseEventData&) {
  if (IsInteractable()) onClick.Invoke();
}

float Slider::normalizedValue() const {
  // An empty range would divide by zero. A reversed one works: value 2.5 with minValue 10 and
  // maxValue 0 gives -7.5 / -10 = 0.75.
  if (maxValue == minValue) return 0.0f;
  return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::setNormalizedValue(float n) { setValue(minValue + (maxValue - minValue) * std::clamp(n, 0.0f, 1.0f)); }

void Slider::setValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

void Slider::SetRange(float min, float max) {
  minValue = min;
  maxValue = max;
  // Reapplies the request, not the clamped value_: 50 asked for in 0..1 is held at 1, and becomes
  // 50 once maxValue is 100.
  Set(requested_, false);
}

void Slider::Set(float v, bool notify) {
  requested_ = v;
  // std::clamp needs lo <= hi, while minValue may be the larger limit.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  const bool changed = v != value_;
  value_ = v;
  // Runs even for an unchanged value, since a new range moves the same value to another fraction.
  // Listeners are called afterwards and so find the new state in place.
  UpdateVisuals();
  if (changed && notify) onValueChanged.Invoke(v);
}

void Slider::setFillRect(RectTransform* rect) {
  fillRect_ = Ref<RectTransform>(rect);
  UpdateVisuals();
}

void Slider::setHandleRect(RectTransform* rect) {
  handleRect_ = Ref<RectTransform>(rect);
  UpdateVisuals();
}

void Slider::OnEnable() { UpdateVisuals(); }

void Slider::UpdateVisuals() {
  const float n = normalizedValue();
  const bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  const int axis = (direction == Direction::BottomToTop || direction == Direction::TopToBottom) ? 1 : 0;
  if (RectTransform* fill = fillRect_.get()) {
    glm::vec2 amin(0.0f), amax(1.0f);
    // With n = 0.25 the fill spans 0 to 0.25 of its parent along the axis, or 0.75 to 1 when
    // reversed.
    if (reverse)
      amin[axis] = 1.0f - n;
    else
      amax[axis] = n;
    if (fill->anchorMin() != amin) fill->setAnchorMin(amin);
    if (fill->anchorMax() != amax) fill->setAnchorMax(amax);
  }
  if (RectTransform* handle = handleRect_.get()) {
    glm::vec2 amin(0.0f), amax(1.0f);
    // Equal anchors pin the handle to one point along the axis, while it keeps stretching from 0
    // to 1 across the other.
    amin[axis] = amax[axis] = reverse ? 1.0f - n : n;
    if (handle->anchorMin() != amin) handle->setAnchorMin(amin);
    if (handle->anchorMax() != amax) handle->setAnchorMax(amax);
  }
}

void Slider::UpdateDrag(const PointerEventData& eventData) {
  // The value follows the pointer across the area the fill moves in (the fill's parent), or
  // across the slider itself without a fill.
  const RectTransform* area = &gameObject().EnsureRectTransform();
  if (RectTransform* fill = fillRect_.get())
    if (auto* parent = dynamic_cast<RectTransform*>(fill->parent())) area = parent;
  glm::vec2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, eventData.position, nullptr, local)) return;
  const Rect r = area->rect();
  const int axis = (direction == Direction::BottomToTop || direction == Direction::TopToBottom) ? 1 : 0;
  const float extent = r.size()[axis];
  if (extent <= 0.0f) return;
  // With a minimum of -50 and an extent of 200, local 0 gives 0.25, or 0.75 once reversed. Points
  // beyond the ends are clamped by setNormalizedValue.
  float n = (local[axis] - r.min()[axis]) / extent;
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) n = 1.0f - n;
  setNormalizedValue(n);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
  // The base call does not report whether it accepted the press, so its conditions are tested
  // again before the value jumps to the pointer.
  Selectable::OnPointerDown(eventData);
  if (eventData.button == PointerEventData::InputButton::Left && IsInteractable()) UpdateDrag(eventData);
}

void Slider::OnDrag(PointerEventData& eventData) {
  if (eventData.button == PointerEventData::InputButton::Left && IsInteractable()) UpdateDrag(eventData);
}

}  // namespace engine

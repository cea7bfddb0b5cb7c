/*
 * Turns input notifications into the assigned callbacks and skips those left empty. A pointer
 * press starts a coroutine that waits for the tooltip time; release and exit go through
 * HideTooltip, which stops the wait or hides what is shown. Click then reads the flag that the
 * tooltip left behind to decide whether this click still counts.
 */
#include "ui/UIEventListener.h"

#include "engine/core/Player.h"
#include "ui/UITools.h"

UIEventListener* UIEventListener::Get(engine::SceneObject& go, bool isTriggerClickAfterShowTooltip,
                                      float doubleClickThreshold, float tooltipThreshold) {
  UIEventListener* listener = UITools::AddMissingComponent<UIEventListener>(go);
  listener->_doubleClickThreshold = doubleClickThreshold;
  listener->_tooltipThreshold = tooltipThreshold;
  listener->_isTriggerClickAfterShowTooltip = isTriggerClickAfterShowTooltip;
  return listener;
}

float UIEventListener::RealTime() const { return static_cast<float>(player().time().realtimeSinceStartup()); }

void UIEventListener::ShowTooltip() {
  if (onTooltip) {
    onTooltip(&gameObject(), true);
    // Set only when a handler was told, so a long press on an element without a tooltip handler
    // still clicks.
    _isTriggerTooltip = true;
  }
  _isShowedTooltip = true;
}

void UIEventListener::HideTooltip() {
  if (pendingTooltip_.running()) StopCoroutine(pendingTooltip_);
  pendingTooltip_ = {};
  if (!_isShowedTooltip) return;
  _isShowedTooltip = false;
  if (onTooltip) onTooltip(&gameObject(), false);
}

engine::Coroutine UIEventListener::ShowTooltipAfter(double due) {
  // The earliest is the next frame, like any delayed call.
  co_await engine::NextFrame{};
  co_await engine::WaitUntil{[this, due] { return player().time().realtimeSinceStartup() >= due; }};
  // Cleared before the callback runs, so a HideTooltip called from inside onTooltip does not stop
  // the coroutine it is running in.
  pendingTooltip_ = {};
  ShowTooltip();
}

void UIEventListener::PointerDown() {
  if (onPress) onPress(&gameObject(), true);
  // Stops the wait of an earlier press, so that at most one tooltip is pending.
  HideTooltip();
  const double due = player().time().realtimeSinceStartup() + _tooltipThreshold;
  pendingTooltip_ = StartCoroutine(ShowTooltipAfter(due));
}

void UIEventListener::PointerUp() {
  if (onPress) onPress(&gameObject(), false);
  HideTooltip();
}

void UIEventListener::PointerExit() { HideTooltip(); }

void UIEventListener::Click() {
  if (!_isTriggerClickAfterShowTooltip && _isTriggerTooltip) {
    _isTriggerTooltip = false;
    return;
  }
  _isTriggerTooltip = false;
  if (onClick) onClick(&gameObject());
  const float t = RealTime();
  if (_firstClickTime <= 0.0f) {
    _firstClickTime = t;
    return;
  }
  // With a threshold of 0.4, clicks at 10.0 and 10.3 raise onDoubleClick after the second onClick;
  // clicks at 10.0 and 11.0 do not, and 11.0 becomes the remembered first click.
  if (t - _firstClickTime <= _doubleClickThreshold) {
    if (onDoubleClick) onDoubleClick(&gameObject());
    return;
  }
  _firstClickTime = RealTime();
}

void UIEventListener::DragStart() {
  if (onDragStart) onDragStart(&gameObject());
}

void UIEventListener::Drag(glm::vec2 delta) {
  if (onDrag) onDrag(&gameObject(), delta);
}

void UIEventListener::DragEnd() {
  if (onDragEnd) onDragEnd(&gameObject());
}

void UIEventListener::Drop(engine::SceneObject* entered) {
  if (onDrop) onDrop(&gameObject(), entered);
}

void UIEventListener::Select(bool selected) {
  if (onSelect) onSelect(&gameObject(), selected);
}

void UIEventListener::Scroll(glm::vec2 delta) {
  if (onScroll) onScroll(&gameObject(), delta);
}

void UIEventListener::Submit() {
  if (onSubmit) onSubmit(&gameObject());
}

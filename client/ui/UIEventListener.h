// The component through which script-driven panels receive input from a UI element. A script
// asks for the element's listener with Get, then assigns its callbacks (onClick, onDoubleClick,
// onPress, onTooltip, ...). The listener turns the event system's pointer, drag, selection,
// scroll and submit notifications into those callbacks, and adds two of its own, both timed by
// the real-time clock (unaffected by the game's time scale): a double click (a later click within
// _doubleClickThreshold of the remembered first one) and a tooltip that shows once the pointer
// stayed down for _tooltipThreshold (a long press), optionally swallowing the click that ends
// that press.
#pragma once

#include <functional>
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Coroutine.h"
#include "engine/ui/EventInterfaces.h"

class UIEventListener : public engine::Component,
                        public engine::IPointerEnterHandler,
                        public engine::IPointerExitHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerUpHandler,
                        public engine::IPointerClickHandler,
                        public engine::IInitializePotentialDragHandler,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler,
                        public engine::IDropHandler,
                        public engine::IScrollHandler,
                        public engine::IUpdateSelectedHandler,
                        public engine::ISelectHandler,
                        public engine::IDeselectHandler,
                        public engine::IMoveHandler,
                        public engine::ISubmitHandler,
                        public engine::ICancelHandler {
  QM_COMPONENT(UIEventListener)

 public:
  using VoidDelegate = std::function<void(engine::SceneObject*)>;
  using BoolDelegate = std::function<void(engine::SceneObject*, bool)>;
  using VectorDelegate = std::function<void(engine::SceneObject*, glm::vec2)>;
  using ObjectDelegate = std::function<void(engine::SceneObject*, engine::SceneObject*)>;
  // Declared for scripts; the listener raises none.
  using KeyCodeDelegate = std::function<void(engine::SceneObject*, int)>;

  float _doubleClickThreshold = 0.4f;
  float _firstClickTime = -1.0f;  // real time of the remembered first click; <= 0: none
  float _tooltipThreshold = 0.4f;
  bool _isShowedTooltip = false;
  bool _isTriggerClickAfterShowTooltip = false;
  bool _isTriggerTooltip = false;  // the current press has shown the tooltip
  // Template fields and script fields, listed once for both (scripts also see the state above).
  template <class V>
  static void Fields(V&& v) {
    v("_doubleClickThreshold", &UIEventListener::_doubleClickThreshold);
    v("_tooltipThreshold", &UIEventListener::_tooltipThreshold);
    v("_isTriggerClickAfterShowTooltip", &UIEventListener::_isTriggerClickAfterShowTooltip);
  }

  VoidDelegate onSubmit;
  VoidDelegate onClick;
  VoidDelegate onDoubleClick;
  BoolDelegate onPress;
  BoolDelegate onSelect;
  VectorDelegate onScroll;
  VoidDelegate onDragStart;
  VectorDelegate onDrag;
  VoidDelegate onDragEnd;
  ObjectDelegate onDrop;
  BoolDelegate onTooltip;

  // The object's listener (added when missing) with its two thresholds and the flag set anew.
  static UIEventListener* Get(engine::SceneObject& go, bool isTriggerClickAfterShowTooltip = false,
                              float doubleClickThreshold = 0.4f, float tooltipThreshold = 0.4f);

  void ShowTooltip();
  // Cancels a pending ShowTooltip; hides a shown tooltip.
  void HideTooltip();
  // Whether a delayed ShowTooltip is waiting.
  bool tooltipPending() const { return pendingTooltip_.running(); }

  // The event system's notifications.
  void OnPointerEnter(engine::PointerEventData&) override {}
  void OnPointerExit(engine::PointerEventData&) override { PointerExit(); }
  void OnPointerDown(engine::PointerEventData&) override { PointerDown(); }
  void OnPointerUp(engine::PointerEventData&) override { PointerUp(); }
  void OnPointerClick(engine::PointerEventData&) override { Click(); }
  void OnInitializePotentialDrag(engine::PointerEventData&) override { DragStart(); }
  void OnBeginDrag(engine::PointerEventData&) override { DragStart(); }
  void OnDrag(engine::PointerEventData& e) override { Drag(e.delta); }
  void OnEndDrag(engine::PointerEventData&) override { DragEnd(); }
  void OnDrop(engine::PointerEventData& e) override { Drop(e.pointerEnter.get()); }
  void OnScroll(engine::PointerEventData& e) override { Scroll(e.scrollDelta); }
  void OnUpdateSelected(engine::BaseEventData&) override {}
  void OnSelect(engine::BaseEventData&) override { Select(true); }
  void OnDeselect(engine::BaseEventData&) override { Select(false); }
  void OnMove(engine::AxisEventData&) override {}
  void OnSubmit(engine::BaseEventData&) override { Submit(); }
  void OnCancel(engine::BaseEventData&) override {}

  // The same, by kind (what each notification does).
  void PointerDown();
  void PointerUp();
  void PointerExit();
  void Click();
  void DragStart();
  void Drag(glm::vec2 delta);
  void DragEnd();
  void Drop(engine::SceneObject* entered);
  void Select(bool selected);
  void Scroll(glm::vec2 delta);
  void Submit();

 private:
  float RealTime() const;
  engine::Coroutine ShowTooltipAfter(double due);
  engine::CoroutineHandle pendingTooltip_;
};

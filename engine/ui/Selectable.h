// Interactive UI controls: Selectable (interactable flag, pressed and hovered state, selection
// on press), Button (click listeners) and Slider (a value between a minimum and a maximum shown by
// a fill rectangle, set by pressing or dragging along the slider).
#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/ui/EventInterfaces.h"

namespace engine {

class Graphic;
class RectTransform;

class Selectable : public Component,
                   public IPointerDownHandler, public IPointerUpHandler, public IPointerEnterHandler,
                   public IPointerExitHandler, public ISelectHandler, public IDeselectHandler {
  QM_COMPONENT(Selectable)

 public:
  bool needsRectTransform() const override { return true; }

  bool interactable = true;
  // Template fields and script fields, listed once for both (the target graphic is a path in
  // templates and an object for scripts).
  template <class V>
  static void Fields(V&& v) {
    v("interactable", &Selectable::interactable);
  }
  Ref<Graphic> targetGraphic;  // the graphic the renderer tints by state (default: one on this object)

  // Interactable, active and enabled, and no canvas group above forbids interaction.
  bool IsInteractable() const;
  bool isPointerDown() const { return pointerDown_; }
  bool isPointerInside() const { return pointerInside_; }
  bool hasSelection() const { return selected_; }

  void OnPointerDown(PointerEventData& eventData) override;
  void OnPointerUp(PointerEventData& eventData) override;
  void OnPointerEnter(PointerEventData& eventData) override;
  void OnPointerExit(PointerEventData& eventData) override;
  void OnSelect(BaseEventData& eventData) override;
  void OnDeselect(BaseEventData& eventData) override;

 protected:
  void OnDisable() override;

 private:
  bool pointerDown_ = false;
  bool pointerInside_ = false;
  bool selected_ = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  QM_COMPONENT(Button)

 public:
  // Raised by a left click (or a submit) while the button is interactable.
  Event<> onClick;

  void OnPointerClick(PointerEventData& eventData) override;
  void OnSubmit(BaseEventData& eventData) override;
};

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
  QM_COMPONENT(Slider)

 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  Direction direction = Direction::LeftToRight;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  Event<float> onValueChanged;

  float value() const { return value_; }
  // Clamps (and rounds with wholeNumbers), moves the fill and the handle, raises onValueChanged
  // when the value changed.
  void setValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void setNormalizedValue(float n);

  Ref<RectTransform> fillRect() const { return fillRect_; }
  void setFillRect(RectTransform* rect);
  Ref<RectTransform> handleRect() const { return handleRect_; }
  void setHandleRect(RectTransform* rect);
  // Places the fill and the handle for the current value.
  void UpdateVisuals();
  // Changes the range and applies the last value asked for again (clamped to the new range),
  // without notifying.
  void SetRange(float min, float max);

  void OnPointerDown(PointerEventData& eventData) override;
  void OnDrag(PointerEventData& eventData) override;
  void OnInitializePotentialDrag(PointerEventData& eventData) override { eventData.useDragThreshold = false; }

 protected:
  void OnEnable() override;

 private:
  void Set(float v, bool notify);
  void UpdateDrag(const PointerEventData& eventData);
  float value_ = 0.0f;
  float requested_ = 0.0f;
  Ref<RectTransform> fillRect_;
  Ref<RectTransform> handleRect_;
};

}  // namespace engine

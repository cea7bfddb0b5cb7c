// What the UI event system tells components: the event data and one small interface per kind of
// event. A component receives a kind by implementing its interface; the event goes to the first
// object, from the one under the pointer up through its ancestors, that has such a component,
// and to every live component of that object that implements it.
#pragma once

#include <glm/glm.hpp>
#include <string>

#include "engine/core/Object.h"

namespace engine {

class SceneObject;
class Camera;
class EventSystem;

// One graphic under a screen point.
struct RaycastResult {
  Ref<SceneObject> gameObject;
  glm::vec2 screenPosition{0.0f};
  int sortingLayer = 0;  // the rank of the hit's sorting layer
  int sortingOrder = 0;
  int depth = 0;  // drawing position within its canvas group (higher is on top)
  bool isValid() const { return static_cast<bool>(gameObject); }
};

class BaseEventData {
 public:
  explicit BaseEventData(EventSystem* system = nullptr) : eventSystem(system) {}
  virtual ~BaseEventData() = default;
  EventSystem* eventSystem;
  bool used = false;
  void Use() { used = true; }
  SceneObject* selectedObject() const;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  glm::vec2 moveVector{0.0f};
  MoveDirection moveDir = MoveDirection::None;
};

// The pointer as handlers see it. Positions are screen pixels from the bottom-left corner.
class PointerEventData : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };

  int pointerId = -1;
  InputButton button = InputButton::Left;
  glm::vec2 position{0.0f};
  glm::vec2 delta{0.0f};  // movement since the previous event
  glm::vec2 pressPosition{0.0f};
  glm::vec2 scrollDelta{0.0f};
  double clickTime = 0.0;  // real time of the last press, seconds
  int clickCount = 0;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  Ref<SceneObject> pointerEnter;     // the object the pointer is over
  Ref<SceneObject> pointerPress;     // the object that took the press
  Ref<SceneObject> rawPointerPress;  // the object under the pointer at the press
  Ref<SceneObject> pointerDrag;      // the object being dragged
  Camera* enterEventCamera() const { return nullptr; }
  Camera* pressEventCamera() const { return nullptr; }
  bool IsPointerMoving() const { return delta != glm::vec2(0.0f); }
};

#define QM_UI_HANDLER(Name, Method, Data)  \
  class Name {                              \
   public:                                  \
    virtual void Method(Data& eventData) = 0; \
                                            \
   protected:                               \
    ~Name() = default;                      \
  };

QM_UI_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEventData)
QM_UI_HANDLER(IPointerExitHandler, OnPointerExit, PointerEventData)
QM_UI_HANDLER(IPointerDownHandler, OnPointerDown, PointerEventData)
QM_UI_HANDLER(IPointerUpHandler, OnPointerUp, PointerEventData)
QM_UI_HANDLER(IPointerClickHandler, OnPointerClick, PointerEventData)
QM_UI_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
QM_UI_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEventData)
QM_UI_HANDLER(IDragHandler, OnDrag, PointerEventData)
QM_UI_HANDLER(IEndDragHandler, OnEndDrag, PointerEventData)
QM_UI_HANDLER(IDropHandler, OnDrop, PointerEventData)
QM_UI_HANDLER(IScrollHandler, OnScroll, PointerEventData)
QM_UI_HANDLER(IUpdateSelectedHandler, OnUpdateSelected, BaseEventData)
QM_UI_HANDLER(ISelectHandler, OnSelect, BaseEventData)
QM_UI_HANDLER(IDeselectHandler, OnDeselect, BaseEventData)
QM_UI_HANDLER(IMoveHandler, OnMove, AxisEventData)
QM_UI_HANDLER(ISubmitHandler, OnSubmit, BaseEventData)
QM_UI_HANDLER(ICancelHandler, OnCancel, BaseEventData)

#undef QM_UI_HANDLER

// A filter on a UI object: false lets a hit at that screen point pass through the object's
// graphics (and those of its children) to whatever lies below.
class ICanvasRaycastFilter {
 public:
  virtual bool IsRaycastLocationValid(const glm::vec2& screenPoint, Camera* eventCamera) = 0;

 protected:
  ~ICanvasRaycastFilter() = default;
};

}  // namespace engine

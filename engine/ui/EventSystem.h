// The UI event system of a player. The host feeds pointer input in screen pixels (from the
// bottom-left corner): presses, releases, moves, scrolls, submits. Fed input is queued and
// handled at the start of the next frame (before the fixed steps): a raycast over the raycast
// targets of the active canvases that have a GraphicRaycaster, topmost first (sorting layer,
// sorting order, then drawing order), honouring raycast filters, finds the object under the
// pointer; it gets enter/exit, down/up and click; a press that moves at least pixelDragThreshold
// pixels begins a drag (drag, end drag and a drop on what lies under the pointer at release);
// the selected object gets select/deselect, submit and cancel.
//
// The event system also moves the world's pointer (PointerInput) and answers its "is the
// pointer over UI" question with the same raycast.
#pragma once

#include <deque>
#include <glm/glm.hpp>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventInterfaces.h"

namespace engine {

class Player;

class EventSystem : public Component {
  QM_COMPONENT(EventSystem)

 public:
  bool sendNavigationEvents = true;
  int pixelDragThreshold = 10;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("sendNavigationEvents", &EventSystem::sendNavigationEvents);
    v("pixelDragThreshold", &EventSystem::pixelDragThreshold);
  }

  // The player's current event system (the latest enabled one), or null.
  static EventSystem* current();
  static EventSystem* Of(Player& player);
  // The current event system, made on a new root object "EventSystem" when there is none.
  static EventSystem& Ensure(Player& player);

  // Input from the host. Positions are screen pixels from the bottom-left corner.
  void PointerDown(const glm::vec2& position);
  void PointerUp(const glm::vec2& position);
  void PointerMove(const glm::vec2& position);
  // A press and a release at one point, handled in the same frame.
  void Click(const glm::vec2& position);
  void Scroll(const glm::vec2& position, const glm::vec2& delta);
  void Submit();
  void Cancel();
  void Move(MoveDirection direction);
  // Handles the queued input now (the frame does it at its start).
  void ProcessInput();

  // Every graphic hit at a screen point, topmost first.
  std::vector<RaycastResult> RaycastAll(const glm::vec2& screenPoint) const;
  bool IsPointerOverGameObject() const;

  SceneObject* currentSelectedGameObject() const { return selected_.get(); }
  void SetSelectedGameObject(SceneObject* object);
  bool alreadySelecting() const { return selecting_; }

  // The pointer as it was after the last handled input.
  const PointerEventData& pointerData() const { return pointer_; }

  ~EventSystem() override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  enum class InputKind { Down, Up, Move, Scroll, Submit, Cancel, Move2 };
  struct Input {
    InputKind kind;
    glm::vec2 position{0.0f};
    glm::vec2 delta{0.0f};
    MoveDirection direction = MoveDirection::None;
  };
  void Queue(Input input);
  void Handle(const Input& input);
  void UpdatePointer(const glm::vec2& position);
  void HandleEnterExit(SceneObject* target);
  void HandleDrag();
  void HandlePress();
  void HandleRelease();
  std::deque<Input> queue_;
  PointerEventData pointer_{this};
  bool pressed_ = false;
  std::vector<Ref<SceneObject>> hovered_;
  Ref<SceneObject> selected_;
  Ref<SceneObject> lastPress_;
  bool selecting_ = false;
};

}  // namespace engine

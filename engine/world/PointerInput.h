// The pointer (mouse or first touch) of one player and the pointer events it causes on colliders.
// The host, or a test, sets the position (pixels from the bottom-left of the screen) and whether
// the button is pressed; at the start of every frame (before the fixed steps) a ray from the main
// camera through the position picks the nearest collider, and its object's components get
// "OnMouseEnter"/"OnMouseExit" when the picked collider changes, "OnMouseOver" while one is
// picked, "OnMouseDown" when the button goes down over it, "OnMouseDrag" each frame the button
// stays down (to the collider it went down on), "OnMouseUp" to that collider when the button is
// released, and "OnMouseUpAsButton" too when it is released over the same collider.
//
// The UI event system, when there is one, installs its raycast so that components can tell
// whether a UI element lies under the pointer.
#pragma once

#include <glm/glm.hpp>

#include <functional>

#include "engine/core/Object.h"

namespace engine {

class Player;
class Component;

class PointerInput {
 public:
  using UIRaycast = std::function<bool(const glm::vec2& screenPoint)>;

  // The player's pointer; the first call registers its frame hook.
  static PointerInput& Of(Player& player);

  void SetPosition(const glm::vec2& screenPoint) { position_ = screenPoint; }
  const glm::vec2& position() const { return position_; }
  void SetPressed(bool pressed) { pressed_ = pressed; }
  bool pressed() const { return pressed_; }

  void SetUIRaycast(UIRaycast raycast) { uiRaycast_ = std::move(raycast); }
  // Whether a UI event system is installed.
  bool HasUIEventSystem() const { return static_cast<bool>(uiRaycast_); }
  // Whether the UI event system reports an element under the current position.
  bool IsPointerOverUI() const { return uiRaycast_ && uiRaycast_(position_); }

  // The collider under the pointer since the last frame's pass (null: none).
  Component* hovered() const { return hover_.get(); }

 private:
  void Attach(Player& player);
  void Process();

  Player* player_ = nullptr;
  glm::vec2 position_{0.0f};
  bool pressed_ = false;
  bool wasPressed_ = false;
  UIRaycast uiRaycast_;
  Ref<Component> hover_;
  Ref<Component> down_;
};

}  // namespace engine

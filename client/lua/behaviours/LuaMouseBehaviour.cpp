/*
 * Switches on the mouse lookup group before creation and passes pointer events to the functions
 * found; the click event is first checked against the UI.
 */
#include "lua/behaviours/LuaMouseBehaviour.h"

#include "engine/core/Player.h"
#include "engine/world/PointerInput.h"

void LuaMouseBehaviour::Awake() {
  mouseMessage = true;
  LuaBaseBehaviour::Awake();
}

void LuaMouseBehaviour::OnMouseDown() {
  if (onMouseDown_) onMouseDown_.Call();
}

void LuaMouseBehaviour::OnMouseDrag() {
  if (onMouseDrag_) onMouseDrag_.Call();
}

void LuaMouseBehaviour::OnMouseEnter() {
  if (onMouseEnter_) onMouseEnter_.Call();
}

void LuaMouseBehaviour::OnMouseExit() {
  if (onMouseExit_) onMouseExit_.Call();
}

void LuaMouseBehaviour::OnMouseOver() {
  if (onMouseOver_) onMouseOver_.Call();
}

void LuaMouseBehaviour::OnMouseUp() {
  if (onMouseUp_) onMouseUp_.Call();
}

void LuaMouseBehaviour::OnMouseUpAsButton() {
  if (!onMouseUpAsButton_) return;
  // Tested after the function check, so the pointer input is queried only when the script handles
  // clicks.
  if (engine::PointerInput::Of(player()).IsPointerOverUI()) return;
  onMouseUpAsButton_.Call();
}

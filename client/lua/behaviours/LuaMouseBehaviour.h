// A Lua behaviour that also receives the pointer events on its object's collider ("OnMouseDown",
// "OnMouseDrag", "OnMouseEnter", "OnMouseExit", "OnMouseOver", "OnMouseUp",
// "OnMouseUpAsButton"). "OnMouseUpAsButton" is skipped while a UI element lies under the pointer,
// so that a click on a panel does not also click the scene behind it.
#pragma once

#include "engine/world/WorldEvents.h"
#include "lua/behaviours/LuaBaseBehaviour.h"

class LuaMouseBehaviour : public LuaBaseBehaviour, public engine::IPointerHandler {
  QM_COMPONENT(LuaMouseBehaviour)

 public:
  void OnMouseDown() override;
  void OnMouseDrag() override;
  void OnMouseEnter() override;
  void OnMouseExit() override;
  void OnMouseOver() override;
  void OnMouseUp() override;
  void OnMouseUpAsButton() override;

 protected:
  void Awake() override;
};

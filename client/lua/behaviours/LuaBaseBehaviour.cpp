/*
 * Forwards frame, enable and visibility events to the cached Lua functions, and joins only the
 * frame passes that have a function to call.
 */
#include "lua/behaviours/LuaBaseBehaviour.h"

void LuaBaseBehaviour::Awake() {
  // Set before the base Awake, which runs the script and does the lookup; set later, this group
  // would still be empty after creation.
  baseMessage = true;
  LuaBehaviour::Awake();
}

// With only Update defined, for example, the behaviour joins that pass and skips the other two.
void LuaBaseBehaviour::MatchFramePasses() {
  // The functions change only with a new lookup, which calls this again.
  if (fixedUpdate_) JoinFixedUpdate(); else SkipFixedUpdate();
  if (update_) JoinUpdate(); else SkipUpdate();
  if (lateUpdate_) JoinLateUpdate(); else SkipLateUpdate();
}

void LuaBaseBehaviour::OnEnable() {
  if (onEnable_) onEnable_.Call();
}

void LuaBaseBehaviour::OnDisable() {
  if (onDisable_) onDisable_.Call();
}

void LuaBaseBehaviour::Start() {
  if (start_) start_.Call();
}

void LuaBaseBehaviour::Update() {
  if (update_) update_.Call();
}

void LuaBaseBehaviour::LateUpdate() {
  if (lateUpdate_) lateUpdate_.Call();
}

void LuaBaseBehaviour::FixedUpdate() {
  if (fixedUpdate_) fixedUpdate_.Call();
}

void LuaBaseBehaviour::OnBecameVisible() {
  if (onBecameVisible_) onBecameVisible_.Call();
}

void LuaBaseBehaviour::OnBecameInvisible() {
  if (onBecameInvisible_) onBecameInvisible_.Call();
}

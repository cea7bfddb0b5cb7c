/*
 * Passes 3D and 2D contact events to the script's cached functions. Awake turns on the physics
 * lookup group, the base creation fills the callbacks, and each handler then calls its own
 * function if the script defined one. Frame, enable and visibility events keep working through the
 * base class, which turns on its own group.
 */
#include "lua/behaviours/LuaPhysicsBehaviour.h"

#include "engine/world/Collider.h"
#include "engine/world/Collider2D.h"
#include "engine/world/Collision.h"

void LuaPhysicsBehaviour::Awake() {
  // Must come before the base Awake, whose lookup reads the flag; set afterwards, the twelve
  // contact functions would stay empty until another lookup.
  physicsMessage = true;
  LuaBaseBehaviour::Awake();
}

void LuaPhysicsBehaviour::OnCollisionEnter(const engine::Collision& collision) {
  if (onCollisionEnter_) onCollisionEnter_.Call(collision);
}

void LuaPhysicsBehaviour::OnCollisionStay(const engine::Collision& collision) {
  if (onCollisionStay_) onCollisionStay_.Call(collision);
}

void LuaPhysicsBehaviour::OnCollisionExit(const engine::Collision& collision) {
  if (onCollisionExit_) onCollisionExit_.Call(collision);
}

void LuaPhysicsBehaviour::OnCollisionEnter2D(const engine::Collision2D& collision) {
  if (onCollisionEnter2D_) onCollisionEnter2D_.Call(collision);
}

void LuaPhysicsBehaviour::OnCollisionStay2D(const engine::Collision2D& collision) {
  if (onCollisionStay2D_) onCollisionStay2D_.Call(collision);
}

void LuaPhysicsBehaviour::OnCollisionExit2D(const engine::Collision2D& collision) {
  if (onCollisionExit2D_) onCollisionExit2D_.Call(collision);
}

// The trigger handlers give Lua the collider's address, while the collision handlers pass the
// record itself.
void LuaPhysicsBehaviour::OnTriggerEnter(engine::Collider& other) {
  if (onTriggerEnter_) onTriggerEnter_.Call(&other);
}

void LuaPhysicsBehaviour::OnTriggerStay(engine::Collider& other) {
  if (onTriggerStay_) onTriggerStay_.Call(&other);
}

void LuaPhysicsBehaviour::OnTriggerExit(engine::Collider& other) {
  if (onTriggerExit_) onTriggerExit_.Call(&other);
}

void LuaPhysicsBehaviour::OnTriggerEnter2D(engine::Collider2D& other) {
  if (onTriggerEnter2D_) onTriggerEnter2D_.Call(&other);
}

void LuaPhysicsBehaviour::OnTriggerStay2D(engine::Collider2D& other) {
  if (onTriggerStay2D_) onTriggerStay2D_.Call(&other);
}

void LuaPhysicsBehaviour::OnTriggerExit2D(engine::Collider2D& other) {
  if (onTriggerExit2D_) onTriggerExit2D_.Call(&other);
}

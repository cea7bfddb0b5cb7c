// A Lua behaviour that also receives its object's contacts: "OnCollisionEnter/Stay/Exit" with the
// collision record, "OnTriggerEnter/Stay/Exit" with the other collider, and the 2D versions
// ("OnCollisionEnter2D", ..., "OnTriggerExit2D").
#pragma once

#include "engine/world/WorldEvents.h"
#include "lua/behaviours/LuaBaseBehaviour.h"

class LuaPhysicsBehaviour : public LuaBaseBehaviour, public engine::ITriggerHandler, public engine::ICollisionHandler {
  QM_COMPONENT(LuaPhysicsBehaviour)

 public:
  void OnCollisionEnter(const engine::Collision& collision) override;
  void OnCollisionStay(const engine::Collision& collision) override;
  void OnCollisionExit(const engine::Collision& collision) override;
  void OnCollisionEnter2D(const engine::Collision2D& collision) override;
  void OnCollisionStay2D(const engine::Collision2D& collision) override;
  void OnCollisionExit2D(const engine::Collision2D& collision) override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerStay(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerStay2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;

 protected:
  void Awake() override;
};

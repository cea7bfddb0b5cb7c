// A Lua behaviour that receives the frame, enable and visibility events: it always looks up the
// frame functions ("OnEnable", "OnDisable", "Start", "Update", "LateUpdate", "FixedUpdate",
// "OnBecameVisible", "OnBecameInvisible") and calls them when the engine reports them.
#pragma once

#include "engine/world/WorldEvents.h"
#include "lua/behaviours/LuaBehaviour.h"

class LuaBaseBehaviour : public LuaBehaviour, public engine::IVisibilityHandler {
  QM_COMPONENT(LuaBaseBehaviour)

 public:
  void OnBecameVisible() override;
  void OnBecameInvisible() override;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void MatchFramePasses() override;
};

// Passes its object's visibility changes on to a dynamic Lua behaviour elsewhere, whose
// "OnBecameVisible" and "OnBecameInvisible" entries hear them.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/world/WorldEvents.h"
#include "lua/behaviours/LuaDynamicBehaviour.h"

class BindVisible : public engine::Component, public engine::IVisibilityHandler {
  QM_COMPONENT(BindVisible)

 public:
  engine::Ref<LuaDynamicBehaviour> ldb;

  void OnBecameVisible() override {
    if (LuaDynamicBehaviour* target = ldb.get()) target->OnBecameVisible();
  }
  void OnBecameInvisible() override {
    if (LuaDynamicBehaviour* target = ldb.get()) target->OnBecameInvisible();
  }
};

// A Lua function together with the table it is called on (the table comes first in every call).
#pragma once

#include "engine/lua/LuaRef.h"

class LuaCallback {
 public:
  LuaCallback() = default;
  LuaCallback(engine::lua::LuaTable luaTab, engine::lua::LuaFunction luaFunc)
      : luaTab(std::move(luaTab)), luaFunc(std::move(luaFunc)) {}

  engine::lua::LuaTable luaTab;
  engine::lua::LuaFunction luaFunc;
};

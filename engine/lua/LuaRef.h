// RAII references from C++ to Lua values (registry references), and typed calls into Lua:
// LuaRef, LuaTable, LuaFunction, and LuaCallback (a std::function target made from a Lua
// function).
//
// A reference keeps its value alive until the reference is dropped. References must be dropped
// before the LuaEnv they came from is destroyed (the env checks this when it closes).
#pragma once

#include "engine/lua/LuaRefTypes.h"
#include "engine/lua/Stack.h"

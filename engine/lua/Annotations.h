// The annotation file of a Lua environment's bound surface, for the Lua language server: every
// bound class with its base classes, constructors, methods and statics (parameter and result
// types, overloads), properties, fields and events; enumerations; functions and values at dotted
// names. It is made from what the bindings recorded (Api.h) and from the state's own tables, so
// it names everything scripts can reach and cannot drift from the bindings.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace engine::lua {

class LuaEnv;

void WriteAnnotations(LuaEnv& env, std::ostream& out);

// Every bound function, callback and event of the surface whose parameters have no names in the
// annotations ("Timer:SetTimeout: callback 'cb' has no signature"), so that none is left unnamed.
std::vector<std::string> UnnamedParameters(LuaEnv& env);

// A luacheck configuration (".luacheckrc") of the same surface: every bound global with its fields,
// so the linter flags a misspelt member (`Timer.Instance:SetIntervall`) or an assignment to a
// read-only one before the game runs. Fields holding a bound class list that class's members (a few
// levels deep); values of other types (texts, lists, tables) are open to any further index. Script
// files may define globals at their top level (a panel's `Awake`, `OnOpen`), and `self` (the
// behaviour of a panel or behaviour script) is open.
void WriteLuacheckConfig(LuaEnv& env, std::ostream& out);

}  // namespace engine::lua

// The annotation file of a Lua environment's bound surface, for the Lua language server: every
// bound class with its base classes, constructors, methods and statics (parameter and result
// types, overloads), properties, fields and events; enumerations; functions and values at dotted
// names. It is made from what the bindings recorded (Api.h) and from the state's own tables, so
// it names everything scripts can reach and cannot drift from the bindings.
#pragma once

#include <ostream>

namespace engine::lua {

class LuaEnv;

void WriteAnnotations(LuaEnv& env, std::ostream& out);

}  // namespace engine::lua

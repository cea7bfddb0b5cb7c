#include "engine/lua/LuaRef.h"

namespace engine::lua {

int LuaRef::Type() const {
  if (L_ == nullptr) return LUA_TNIL;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, ref_);
  const int t = lua_type(L_, -1);
  lua_pop(L_, 1);
  return t;
}

bool operator==(const LuaRef& a, const LuaRef& b) {
  if (a.L_ == nullptr || b.L_ == nullptr) return a.L_ == b.L_;
  if (a.L_ != b.L_) return false;
  detail::StackGuard g(a.L_);
  a.Push(a.L_);
  b.Push(a.L_);
  return lua_rawequal(a.L_, -1, -2) != 0;
}

LuaTable::LuaTable(LuaRef r) : LuaRef(std::move(r)) {
  if (L_ != nullptr && Type() != LUA_TTABLE) {
    Reset();
    throw std::invalid_argument("a Lua table was expected");
  }
}

lua_State* LuaTable::Checked() const {
  if (L_ == nullptr) throw std::logic_error("use of an empty table reference");
  return L_;
}

size_t LuaTable::Length() const {
  if (L_ == nullptr) return 0;
  detail::StackGuard g(L_);
  Push(L_);
  return static_cast<size_t>(lua_rawlen(L_, -1));
}

void LuaTable::SetMetatable(const LuaTable& mt) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  mt.Push(L);
  lua_setmetatable(L, -2);
}

LuaTable LuaTable::Metatable() const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  if (lua_getmetatable(L, -1) == 0) return LuaTable();
  return LuaTable(L, -1);
}

LuaFunction::LuaFunction(LuaRef r) : LuaRef(std::move(r)) {
  if (L_ != nullptr && Type() != LUA_TFUNCTION) {
    Reset();
    throw std::invalid_argument("a Lua function was expected");
  }
}

}  // namespace engine::lua

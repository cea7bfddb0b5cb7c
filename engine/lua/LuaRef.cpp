/*
 * Type and identity queries, equality and metatable access for Lua references. Each pushes the
 * referenced value from the registry onto the env's main stack, examines it there and restores the
 * stack. An empty reference means nil and has no state to push on, so it is dealt with first.
 */
#include "engine/lua/LuaRef.h"

#include <cstdio>
#include <cstdlib>

namespace engine::lua {

namespace detail {
void ThrowEmptyCall() { throw LuaError("attempt to call an empty function reference", ""); }

void OffOwnerThread() {
  std::fputs("quillmere: Lua used off its thread (only the main thread may call into Lua or touch a Lua value)\n",
             stderr);
  std::abort();
}
}  // namespace detail

const void* LuaRef::Identity() const {
  if (st_ == nullptr) return nullptr;
  lua_State* L = st_->main;
  detail::CheckThread(st_);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  return p;
}

int LuaRef::Type() const {
  if (st_ == nullptr) return LUA_TNIL;
  detail::CheckThread(st_);
  lua_State* L = st_->main;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  const int t = lua_type(L, -1);
  lua_pop(L, 1);
  return t;
}

bool operator==(const LuaRef& a, const LuaRef& b) {
  // Nil never gets a registry slot, so an empty reference equals only another empty one.
  if (a.st_ == nullptr || b.st_ == nullptr) return a.st_ == b.st_;
  if (a.st_ != b.st_) return false;
  lua_State* L = a.st_->main;
  detail::StackGuard g(L);
  // Two references to one table hold different registry slots, so the values are compared, not the
  // ref_ numbers.
  a.Push(L);
  b.Push(L);
  return lua_rawequal(L, -1, -2) != 0;
}

LuaTable::LuaTable(LuaRef r) : LuaRef(std::move(r)) {
  // Nil passes and leaves an empty reference, which Checked() later refuses but Length() counts as
  // 0.
  if (st_ != nullptr && Type() != LUA_TTABLE) {
    Reset();
    throw std::invalid_argument("a Lua table was expected");
  }
}

lua_State* LuaTable::Checked() const {
  if (st_ == nullptr) throw std::logic_error("use of an empty table reference");
  detail::CheckThread(st_);
  return st_->main;
}

size_t LuaTable::Length() const {
  if (st_ == nullptr) return 0;
  lua_State* L = st_->main;
  detail::StackGuard g(L);
  Push(L);
  return static_cast<size_t>(lua_rawlen(L, -1));
}

void LuaTable::SetMetatable(const LuaTable& mt) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  // An empty mt pushes nil, which removes the metatable.
  mt.Push(L);
  lua_setmetatable(L, -2);
}

LuaTable LuaTable::Metatable() const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  // On 0 nothing was pushed, so index -1 would still be the table itself.
  if (lua_getmetatable(L, -1) == 0) return LuaTable();
  return LuaTable(L, -1);
}

LuaFunction::LuaFunction(LuaRef r) : LuaRef(std::move(r)) {
  // Nil passes here too; Call on the empty result ends in ThrowEmptyCall.
  if (st_ != nullptr && Type() != LUA_TFUNCTION) {
    Reset();
    throw std::invalid_argument("a Lua function was expected");
  }
}

}  // namespace engine::lua

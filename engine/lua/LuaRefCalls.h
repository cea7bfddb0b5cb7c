// Template members of the reference classes that convert values; included by Stack.h once the
// conversions are known.
#pragma once

#include "engine/lua/LuaRefTypes.h"
#include "engine/lua/Stack.h"

namespace engine::lua {

namespace detail {

inline int GetThunk(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

inline int SetThunk(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

template <class R>
constexpr int ResultCount() {
  if constexpr (std::is_void_v<R>) {
    return 0;
  } else if constexpr (IsTuple<R>::value) {
    return static_cast<int>(std::tuple_size_v<R>);
  } else {
    return 1;
  }
}

template <class R>
R ReadResult(lua_State* L, int idx, int n) {
  static_assert(!std::is_reference_v<R>, "results are returned by value");
  static_assert(!std::is_same_v<R, std::string_view> && !std::is_same_v<R, const char*>,
                "a result outlives the Lua stack: take std::string");
  try {
    return Stack<R>::Get(L, idx);
  } catch (const ArgError& e) {
    throw LuaError("bad result #" + std::to_string(n) + " (" + e.what() + ")", "");
  }
}

template <class R, size_t... I>
R ReadTuple(lua_State* L, int first, std::index_sequence<I...>) {
  return R{ReadResult<std::tuple_element_t<I, R>>(L, first + static_cast<int>(I), static_cast<int>(I) + 1)...};
}

template <class R>
R ReadResults(lua_State* L, int first) {
  if constexpr (IsTuple<R>::value) {
    return ReadTuple<R>(L, first, std::make_index_sequence<std::tuple_size_v<R>>{});
  } else {
    return ReadResult<R>(L, first, 1);
  }
}

}  // namespace detail

template <class T>
T LuaRef::As() const {
  if (st_ == nullptr) {
    if constexpr (requires { Stack<T>::Nil(); }) {
      return Stack<T>::Nil();
    } else {
      throw LuaError("cannot convert the value: nil", "");
    }
  }
  lua_State* L = st_->main;
  detail::StackGuard g(L);
  Push(L);
  try {
    return Stack<T>::Get(L, -1);
  } catch (const ArgError& e) {
    throw LuaError(std::string("cannot convert the value: ") + e.what(), "");
  }
}

template <class T>
bool LuaRef::Is() const {
  if (st_ == nullptr) return requires { Stack<T>::Nil(); };
  lua_State* L = st_->main;
  detail::StackGuard g(L);
  Push(L);
  return Stack<T>::Accepts(L, -1);
}

template <class V, class K>
V LuaTable::Get(const K& key) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  lua_pushcfunction(L, &detail::MessageHandler);
  const int base = lua_gettop(L);
  lua_pushcfunction(L, &detail::GetThunk);
  Push(L);
  detail::PushArg(L, key);
  const int status = lua_pcall(L, 2, 1, base);
  if (status != LUA_OK) detail::ThrowTop(L, status);
  return detail::ReadResult<V>(L, -1, 1);
}

template <class K, class V>
void LuaTable::Set(const K& key, const V& value) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  lua_pushcfunction(L, &detail::MessageHandler);
  const int base = lua_gettop(L);
  lua_pushcfunction(L, &detail::SetThunk);
  Push(L);
  detail::PushArg(L, key);
  detail::PushArg(L, value);
  const int status = lua_pcall(L, 3, 0, base);
  if (status != LUA_OK) detail::ThrowTop(L, status);
}

template <class V, class K>
V LuaTable::RawGet(const K& key) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  detail::PushArg(L, key);
  lua_rawget(L, -2);
  return detail::ReadResult<V>(L, -1, 1);
}

template <class K, class V>
void LuaTable::RawSet(const K& key, const V& value) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  detail::PushArg(L, key);
  if (lua_isnil(L, -1)) throw std::invalid_argument("a table key cannot be nil");
  detail::PushArg(L, value);
  lua_rawset(L, -3);
}

template <class K>
bool LuaTable::Has(const K& key) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  detail::PushArg(L, key);
  return lua_rawget(L, -2) != LUA_TNIL;
}

template <class F>
void LuaTable::ForEach(F&& f) const {
  lua_State* L = Checked();
  detail::StackGuard g(L);
  Push(L);
  const int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    LuaRef key(L, -2);
    LuaRef value(L, -1);
    lua_pop(L, 1);
    f(static_cast<const LuaRef&>(key), static_cast<const LuaRef&>(value));
  }
}

namespace detail {

[[noreturn]] void ThrowEmptyCall();

// Pushes the arguments of a call above the function at the top; on failure the stack is cut
// back to `restore` and the exception goes on.
template <class... A>
int PushArgs(lua_State* L, int restore, A&&... args) {
  if constexpr (sizeof...(A) == 0) {
    return 0;
  } else {
    int n = 0;
    try {
      if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + LUA_MINSTACK)) {
        throw LuaError("stack overflow (too many arguments)", "");
      }
      ((n += PushArg(L, std::forward<A>(args))), ...);
    } catch (...) {
      lua_settop(L, restore);
      throw;
    }
    return n;
  }
}

// A call made while another call into Lua is running (C++ called from Lua calling Lua again):
// the message handler goes above the running frame.
template <class R, class... A>
R CallNested(EnvState* st, int ref, A&&... args) {
  lua_State* L = st->caller;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, &MessageHandler);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  const int nargs = PushArgs(L, top, std::forward<A>(args)...);
  constexpr int nres = ResultCount<R>();
  ++st->callDepth;
  const int status = lua_pcall(L, nargs, nres, top + 1);
  --st->callDepth;
  if (status != LUA_OK) ThrowTop(L, status, 1);
  if constexpr (std::is_void_v<R>) {
    lua_settop(L, top);
  } else {
    struct Rest {
      lua_State* L;
      int top;
      ~Rest() { lua_settop(L, top); }
    } rest{L, top};
    return ReadResults<R>(L, top + 2);
  }
}

}  // namespace detail

// The hot path of every call into Lua: no allocation, no lookup by name. An outermost call runs
// on the env's caller thread, whose resting stack is the message handler alone (slot 1), so it
// only pushes the function and its arguments.
template <class R, class... A>
R LuaFunction::Call(A&&... args) const {
  detail::EnvState* st = st_;
  if (st == nullptr) detail::ThrowEmptyCall();
  if (st->callDepth != 0) return detail::CallNested<R>(st, ref_, std::forward<A>(args)...);
  lua_State* L = st->caller;
  if (!st->callerReady) [[unlikely]] {
    detail::ResetCaller(st);
  }
  assert(lua_gettop(L) == 1 && lua_tocfunction(L, 1) == &detail::MessageHandler);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  int nargs = 0;
  if constexpr (sizeof...(A) > 0) {
    try {
      nargs = detail::PushArgs(L, 1, std::forward<A>(args)...);
    } catch (...) {
      st->callerReady = false;  // a Lua error while pushing may have reset the thread
      throw;
    }
  }
  constexpr int nres = detail::ResultCount<R>();
  ++st->callDepth;
  ++st->callSerial;
  const int status = lua_pcall(L, nargs, nres, 1);
  --st->callDepth;
  if (status != LUA_OK) [[unlikely]] {
    detail::ThrowTop(L, status, 0);
  }
  if constexpr (!std::is_void_v<R>) {
    struct Rest {
      lua_State* L;
      ~Rest() { lua_settop(L, 1); }
    } rest{L};
    return detail::ReadResults<R>(L, 2);
  }
}

}  // namespace engine::lua

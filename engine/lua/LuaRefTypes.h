// The reference classes (see LuaRef.h, which is what users include). Their templates that need
// the conversions are defined in LuaRefCalls.h, which Stack.h includes after the conversions.
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "engine/lua/Core.h"

namespace engine::lua {

class LuaRef {
 public:
  LuaRef() noexcept = default;
  // References the value at `idx` of L's stack (nil gives an empty reference).
  LuaRef(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return;
    detail::EnvState* st = detail::StateOf(L);
    detail::CheckThread(st);
    lua_pushvalue(L, idx);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    st_ = st;
    ++st->liveRefs;
  }
  LuaRef(const LuaRef& o) : LuaRef() {
    if (o.st_ != nullptr) {
      detail::CheckThread(o.st_);
      lua_State* L = o.st_->main;
      lua_rawgeti(L, LUA_REGISTRYINDEX, o.ref_);
      *this = LuaRef(L, -1);
      lua_pop(L, 1);
    }
  }
  LuaRef(LuaRef&& o) noexcept : st_(std::exchange(o.st_, nullptr)), ref_(std::exchange(o.ref_, LUA_NOREF)) {}
  LuaRef& operator=(const LuaRef& o) {
    if (this != &o) *this = LuaRef(o);
    return *this;
  }
  LuaRef& operator=(LuaRef&& o) noexcept {
    if (this != &o) {
      Reset();
      st_ = std::exchange(o.st_, nullptr);
      ref_ = std::exchange(o.ref_, LUA_NOREF);
    }
    return *this;
  }
  ~LuaRef() { Reset(); }

  // Drops the reference; the value may then be collected.
  void Reset() noexcept {
    if (st_ != nullptr) {
      detail::CheckThread(st_);
      luaL_unref(st_->main, LUA_REGISTRYINDEX, ref_);
      --st_->liveRefs;
      st_ = nullptr;
      ref_ = LUA_NOREF;
    }
  }

  // Pushes the value (nil for an empty reference) onto L's stack.
  void Push(lua_State* L) const {
    if (st_ == nullptr) {
      lua_pushnil(L);
    } else {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    }
  }

  // The main thread of the state the value lives in (nullptr for nil).
  lua_State* State() const noexcept { return st_ != nullptr ? st_->main : nullptr; }
  bool IsNil() const noexcept { return st_ == nullptr; }
  explicit operator bool() const noexcept { return st_ != nullptr; }
  int Type() const;  // LUA_TNIL, LUA_TTABLE, ...
  // The value's address (nullptr for nil): the same table or function gives the same pointer. A
  // subscription made from a script function is known by it, so the same function removes it.
  const void* Identity() const;

  // The value converted to T; throws LuaError when it does not convert.
  template <class T>
  T As() const;
  // Whether the value converts to T.
  template <class T>
  bool Is() const;

  // Raw equality (the same table, function or object; equal numbers or strings).
  friend bool operator==(const LuaRef& a, const LuaRef& b);

 protected:
  detail::EnvState* st_ = nullptr;  // the env's bookkeeping (nullptr for nil)
  int ref_ = LUA_NOREF;
};

class LuaTable : public LuaRef {
 public:
  LuaTable() noexcept = default;
  // Throws std::invalid_argument unless the value is a table or nil.
  explicit LuaTable(LuaRef r);
  LuaTable(lua_State* L, int idx) : LuaTable(LuaRef(L, idx)) {}

  // t[key], honouring __index; an error inside a metamethod throws LuaError.
  template <class V = LuaRef, class K>
  V Get(const K& key) const;
  // t[key] = value, honouring __newindex.
  template <class K, class V>
  void Set(const K& key, const V& value) const;
  template <class V = LuaRef, class K>
  V RawGet(const K& key) const;
  template <class K, class V>
  void RawSet(const K& key, const V& value) const;
  // Whether t[key] (raw) is not nil.
  template <class K>
  bool Has(const K& key) const;
  // The raw length (#t without __len).
  size_t Length() const;

  void SetMetatable(const LuaTable& mt) const;
  LuaTable Metatable() const;

  // Calls f(const LuaRef& key, const LuaRef& value) for every entry (raw, in next() order).
  template <class F>
  void ForEach(F&& f) const;

 private:
  lua_State* Checked() const;
};

class LuaFunction : public LuaRef {
 public:
  LuaFunction() noexcept = default;
  // Throws std::invalid_argument unless the value is a function or nil.
  explicit LuaFunction(LuaRef r);
  LuaFunction(lua_State* L, int idx) : LuaFunction(LuaRef(L, idx)) {}

  // Calls the function through lua_pcall. R is void, one result type, or std::tuple of result
  // types. A Lua error throws LuaError with the message and the traceback.
  template <class R = void, class... A>
  R Call(A&&... args) const;
};

// The C++ callback made from a Lua function: stored in std::function<R(A...)>. All copies share
// one reference, released when the last copy is dropped.
template <class Sig>
class LuaCallback;

template <class R, class... A>
class LuaCallback<R(A...)> {
 public:
  explicit LuaCallback(LuaFunction fn) : fn_(std::make_shared<const LuaFunction>(std::move(fn))) {}
  R operator()(A... args) const { return fn_->template Call<R>(std::forward<A>(args)...); }
  const LuaFunction& function() const noexcept { return *fn_; }

 private:
  std::shared_ptr<const LuaFunction> fn_;
};

// The identity of the script function a handler was made from (nullptr for any other handler).
template <class Sig>
const void* IdentityOf(const std::function<Sig>& handler) {
  const auto* cb = handler ? handler.template target<LuaCallback<Sig>>() : nullptr;
  return cb != nullptr ? cb->function().Identity() : nullptr;
}

}  // namespace engine::lua

// The conversions and the templates that use them.
#include "engine/lua/Stack.h"

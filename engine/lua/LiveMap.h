// A C++ map that scripts change in place. Pushed into Lua it is a table whose reads, writes,
// pairs, ipairs and # go to the map itself (keys and values converted both ways, nil erases), so
// `Cfg.texts.title[1] = "x"` changes what C++ reads. Maps inside it are reached the same way and
// found again by their key on every access, so they stay right while the outer map changes.
// Copies (`Stack` of the map type itself) stay the way to hand a snapshot over.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/lua/Stack.h"

namespace engine::lua {

template <class M>
struct LiveMap {
  using LuaMapType = M;  // what the annotation file calls it
  // The map now, or nullptr once it is gone (an inner map whose key was erased).
  std::function<M*()> resolve;

  static LiveMap Of(M* map) {
    return LiveMap{[map] { return map; }};
  }
};

namespace detail {

template <class M>
struct LiveMapOps {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  using Resolve = std::function<M*()>;

  // The key at idx, or nothing when it is not one the map could hold.
  static std::optional<K> KeyAt(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx) || !ParamOf<K>::Accepts(L, idx)) return std::nullopt;
    try {
      return ElementGet<K>(L, idx);
    } catch (const ArgError&) {
      return std::nullopt;
    }
  }

  static auto Find(M& m, const K& key) { return m.find(key); }

  static int PushValue(lua_State* L, const Resolve& resolve, const K& key, const V& value) {
    if constexpr (MapLike<V>) {
      LiveMapOps<V>::Push(L, std::function<V*()>([resolve, key]() -> V* {
        M* m = resolve();
        if (m == nullptr) return nullptr;
        auto it = m->find(key);
        return it == m->end() ? nullptr : const_cast<V*>(&it->second);
      }));
      return 1;
    } else {
      return PushReturn<const V&>(L, value);
    }
  }

  static int Index(lua_State* L, const Resolve& resolve) {
    M* m = resolve();
    std::optional<K> key = KeyAt(L, 2);
    if (m == nullptr || !key) {
      lua_pushnil(L);
      return 1;
    }
    auto it = m->find(*key);
    if (it == m->end()) {
      lua_pushnil(L);
      return 1;
    }
    return PushValue(L, resolve, it->first, it->second);
  }

  static int NewIndex(lua_State* L, const Resolve& resolve) {
    M* m = resolve();
    if (m == nullptr) throw std::runtime_error("the table is no longer part of its owner");
    const K key = ElementGet<K>(L, 2);
    if (lua_isnil(L, 3)) {
      m->erase(key);
    } else {
      V value = ElementGet<V>(L, 3);
      (*m)[key] = std::move(value);
    }
    return 0;
  }

  // The iterator of pairs: the entry after the key given (the first for nil), in the map's order.
  static int Next(lua_State* L, const Resolve& resolve) {
    M* m = resolve();
    if (m == nullptr) return 0;
    auto it = m->begin();
    if (!lua_isnoneornil(L, 2)) {
      std::optional<K> key = KeyAt(L, 2);
      if (!key) return 0;
      it = m->find(*key);
      if (it == m->end()) throw std::runtime_error("invalid key to 'next' (the table changed during the walk)");
      ++it;
    }
    if (it == m->end()) return 0;
    PushReturn<const K&>(L, it->first);
    PushValue(L, resolve, it->first, it->second);
    return 2;
  }

  // A table's border: for integer keys the count of 1, 2, ... present; 0 for other keys.
  static int Len(lua_State* L, const Resolve& resolve) {
    lua_Integer n = 0;
    if constexpr (std::is_integral_v<K>) {
      if (M* m = resolve()) {
        while (m->find(static_cast<K>(n + 1)) != m->end()) ++n;
      }
    }
    lua_pushinteger(L, n);
    return 1;
  }

  static void Push(lua_State* L, Resolve resolve) {
    luaL_checkstack(L, 6, "pushing a live table");
    lua_newtable(L);
    lua_createtable(L, 0, 5);
    const int mt = lua_gettop(L);
    PushFunction(L, "__index", false, [resolve](lua_State* S) { return Index(S, resolve); });
    lua_setfield(L, mt, "__index");
    PushFunction(L, "__newindex", false, [resolve](lua_State* S) { return NewIndex(S, resolve); });
    lua_setfield(L, mt, "__newindex");
    PushFunction(L, "__len", false, [resolve](lua_State* S) { return Len(S, resolve); });
    lua_setfield(L, mt, "__len");
    PushFunction(L, "next", false, [resolve](lua_State* S) { return Next(S, resolve); });
    const int next = lua_gettop(L);
    // __pairs(t) -> next, t, nil
    PushFunction(
        L, "__pairs", false,
        [](lua_State* S) {
          lua_pushvalue(S, lua_upvalueindex(2));
          lua_pushvalue(S, 1);
          lua_pushnil(S);
          return 3;
        },
        next);
    lua_setfield(L, mt, "__pairs");
    lua_pop(L, 1);  // next
    lua_setmetatable(L, -2);
  }
};

}  // namespace detail

template <class M>
struct Stack<LiveMap<M>> {
  static int Push(lua_State* L, const LiveMap<M>& live) {
    detail::LiveMapOps<M>::Push(L, live.resolve);
    return 1;
  }
};

}  // namespace engine::lua

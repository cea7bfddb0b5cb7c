/*
 * Carries C++ objects and calls between C++ and Lua. PushObject turns an ObjectRef into a userdata
 * holding a Box, reusing the cached one while owner and class fit, and gives it the metatable of
 * its ClassRecord, which must be registered by then. In the other direction Dispatch passes the
 * Callable in upvalue 1 to Invoke, which runs it and turns C++ exceptions into Lua errors. The
 * cache, the class records and the caller thread live in the EnvState that StateOf finds from the
 * lua_State.
 */
#include "engine/lua/Core.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#endif

namespace engine::lua::detail {

namespace {

// With the C++ build of Lua, lua_error throws a pointer to Lua's internal jump record. That
// exception belongs to Lua and must reach Lua's own handler, so the trampoline lets it pass.
bool IsLuaUnwind() {
#if defined(__GNUC__) || defined(__clang__)
  const std::type_info* t = abi::__cxa_current_exception_type();
  return t != nullptr && std::strstr(t->name(), "lua_longjmp") != nullptr;
#else
  // The exception's type cannot be asked here, so Invoke rethrows whatever its typed handlers did
  // not catch.
  return true;
#endif
}

void PushWhere(lua_State* L, const char* message) {
  luaL_where(L, 1);
  lua_pushstring(L, message);
  lua_concat(L, 2);
}

void PushArgError(lua_State* L, const Callable& c, const ArgError& e) {
  std::string what;
  // A method's self sits at index 1, so the first written argument of obj:f(x) has index 2 and is
  // reported as #1.
  if (c.method && e.index() == 1) {
    what = "bad self";
  } else {
    what = "bad argument #" + std::to_string(c.method ? e.index() - 1 : e.index());
  }
  luaL_where(L, 1);
  lua_pushfstring(L, "%s to '%s' (%s)", what.c_str(), c.name.c_str(), e.what());
  lua_concat(L, 2);
}

int HolderGc(lua_State* L) {
  auto* c = static_cast<Callable*>(lua_touserdata(L, 1));
  if (c != nullptr && c->destroy != nullptr) {
    c->destroy(c);
    c->destroy = nullptr;
  }
  return 0;
}

// An address can be reused after its object dies, so a cached box counts only if both handles
// share one control block: neither orders before the other. An expired weak handle never matches.
bool SameOwner(const Box& b, const ObjectRef& o) {
  if (b.weakHeld != o.weakHeld) return false;
  if (!b.weakHeld) return !b.strong.owner_before(o.strong) && !o.strong.owner_before(b.strong);
  if (b.weak.expired()) return false;
  return !b.weak.owner_before(o.weak) && !o.weak.owner_before(b.weak);
}

void SetBoxMetatable(lua_State* L, const ClassRecord& rec) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec.metatable);
  lua_setmetatable(L, -2);
}

void NewBox(lua_State* L, const ClassRecord& rec, ObjectRef&& o, const TypeInfo* type, void* ptr) {
  void* ud = lua_newuserdatauv(L, sizeof(Box), 0);
  Box* b = new (ud) Box{};
  b->type = type;
  b->ptr = ptr;
  b->weakHeld = o.weakHeld;
  if (o.weakHeld) {
    b->weak = std::move(o.weak);
    b->guard = ptr;
    b->guardDestroyed = type->destroyed;
  } else {
    b->strong = std::move(o.strong);
  }
  // Set last, so that whatever the metatable defines meets a constructed Box.
  SetBoxMetatable(L, rec);
}

}  // namespace

size_t NextTypeIndex() {
  static std::atomic<size_t> next{0};
  return next++;
}

void AddBase(const TypeInfo& derived, const TypeInfo& base, void* (*upcast)(void*)) {
  auto& bases = const_cast<TypeInfo&>(derived).bases;
  const bool known = std::any_of(bases.begin(), bases.end(),
                                 [&](const BaseLink& l) { return l.base == &base; });
  if (!known) bases.push_back(BaseLink{&base, upcast});
}

// Searches the bases depth first in declared order, letting each link adjust the pointer, since a
// base subobject may lie at another offset. For C deriving from B and B from A, C to A applies two
// upcasts. p must not be null: a null result means no route was found.
void* Upcast(const TypeInfo* from, void* p, const TypeInfo* to) {
  if (from == to) return p;
  for (const BaseLink& l : from->bases) {
    if (void* q = Upcast(l.base, l.upcast(p), to)) return q;
  }
  return nullptr;
}

std::string Demangle(const std::type_info& t) {
#if defined(__GNUC__) || defined(__clang__)
  int status = 0;
  char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  if (status == 0 && s != nullptr) {
    std::string out(s);
    std::free(s);
    return out;
  }
#endif
  return t.name();
}

void PushObject(lua_State* L, ObjectRef&& o) {
  EnvState* st = StateOf(L);
  const TypeInfo* type = o.type;
  void* ptr = o.ptr;
  if (o.dynamicType != nullptr && *o.dynamicType != *type->cpp) {
    // Reached through a base: show scripts the object's own class when that one is bound.
    auto it = st->bound.find(std::type_index(*o.dynamicType));
    if (it != st->bound.end()) {
      type = it->second;
      ptr = o.dynamicPtr;
    }
  }
  ClassRecord* rec = st->Record(type);
  if (rec == nullptr || rec->metatable == LUA_NOREF) {
    throw std::logic_error("the C++ type " + Demangle(*type->cpp) + " is not bound to Lua");
  }
  luaL_checkstack(L, 4, "pushing an object");
  lua_rawgeti(L, LUA_REGISTRYINDEX, st->objectCache);
  if (lua_rawgetp(L, -1, o.key) == LUA_TUSERDATA) {
    Box* b = ToBox(L, -1);
    if (b != nullptr && SameOwner(*b, o)) {
      // The cached box already has this class or a more derived one, so it keeps its type and
      // members.
      if (b->type == type || Upcast(b->type, b->ptr, type) != nullptr) {
        lua_remove(L, -2);
        return;
      }
      if (Upcast(type, ptr, b->type) != nullptr) {
        // First pushed through a base, now as its own class: the same userdata learns the
        // members of the more derived class.
        b->type = type;
        b->ptr = ptr;
        if (b->weakHeld) {
          b->guard = ptr;
          b->guardDestroyed = type->destroyed;
        }
        SetBoxMetatable(L, *rec);
        lua_remove(L, -2);
        return;
      }
      // An unrelated class at the same address (a member subobject): a userdata of its own.
      lua_pop(L, 2);
      // Left out of the cache, whose entry for this address stays with the first class.
      NewBox(L, *rec, std::move(o), type, ptr);
      return;
    }
  }
  lua_pop(L, 1);
  NewBox(L, *rec, std::move(o), type, ptr);
  lua_pushvalue(L, -1);
  // The stack is cache, userdata, userdata, so the cache is at -3. The write replaces a stale
  // entry left by an earlier object at this address.
  lua_rawsetp(L, -3, o.key);
  lua_remove(L, -2);
}

void PushUncached(lua_State* L, Box&& box) {
  ClassRecord* rec = StateOf(L)->Record(box.type);
  if (rec == nullptr || rec->metatable == LUA_NOREF) {
    throw std::logic_error("the C++ type " + Demangle(*box.type->cpp) + " is not bound to Lua");
  }
  void* ud = lua_newuserdatauv(L, sizeof(Box), 0);
  new (ud) Box(std::move(box));
  SetBoxMetatable(L, *rec);
}

int Dispatch(lua_State* L) { return Invoke(L, static_cast<Callable*>(lua_touserdata(L, lua_upvalueindex(1)))); }

int Invoke(lua_State* L, Callable* c) {
  try {
    return c->invoke(L, c);
  } catch (const ArgError& e) {
    PushArgError(L, *c, e);
  } catch (const LuaError& e) {
    // Already positioned and traced by the inner call.
    lua_pushstring(L, e.what());
  } catch (const std::bad_alloc&) {
    // Out of memory in C++ is Lua's memory error (its message is preallocated: pushing it
    // allocates nothing).
    lua_pushliteral(L, "not enough memory");
  } catch (const std::exception& e) {
    PushWhere(L, e.what());
  } catch (...) {
    if (IsLuaUnwind()) throw;
    PushWhere(L, "unknown C++ exception");
  }
  // Raised after the handlers have ended, so the C++ exception object is already released when
  // lua_error leaves this frame, even by longjmp.
  return lua_error(L);
}

void SetHolderMetatable(lua_State* L) {
  EnvState* st = StateOf(L);
  if (st->holderMeta == LUA_NOREF) {
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &HolderGc);
    lua_setfield(L, -2, "__gc");
    lua_pushliteral(L, "bound function");
    lua_setfield(L, -2, "__name");
    st->holderMeta = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, st->holderMeta);
  lua_setmetatable(L, -2);
}

void ResetCaller(EnvState* st) {
  lua_State* T = st->caller;
#if LUA_VERSION_RELEASE_NUM >= 50406
  lua_closethread(T, nullptr);
#else
  lua_resetthread(T);
#endif
  // The reset can leave an error object behind; it is cleared so that the message handler lands in
  // slot 1.
  lua_settop(T, 0);
  lua_pushcfunction(T, &MessageHandler);
  st->callerReady = true;
}

std::string ClassName(lua_State* L, const TypeInfo& t) {
  if (const ClassRecord* rec = StateOf(L)->Record(&t); rec != nullptr && !rec->name.empty()) {
    return rec->name;
  }
  return Demangle(*t.cpp);
}

std::string TypeNameAt(lua_State* L, int idx) {
  if (const Box* b = ToBox(L, idx)) {
    std::string n = ClassName(L, *b->type);
    return b->Get() != nullptr ? n : n + " (destroyed)";
  }
  if (lua_isnone(L, idx)) return "no value";
  return luaL_typename(L, idx);
}

void PushPath(lua_State* L, std::string_view path) {
  lua_pushglobaltable(L);
  size_t start = 0;
  // An empty path skips the loop and yields the global table. With <= a trailing dot is still
  // examined: "a." gives start 2 and size 2, so its empty last part throws.
  while (start <= path.size() && !path.empty()) {
    const size_t dot = path.find('.', start);
    const std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) throw std::invalid_argument("bad Lua name '" + std::string(path) + "'");
    lua_pushlstring(L, part.data(), part.size());
    const int t = lua_rawget(L, -2);
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      // The stack is parent, new table, key, new table: the parent is at -4, and one copy of the
      // new table stays for the next step.
      lua_rawset(L, -4);
    } else if (t != LUA_TTABLE) {
      // For "a.b.c" where b is a number, dot is 3 and the message names "a.b".
      throw std::invalid_argument("'" + std::string(path.substr(0, dot)) + "' is not a table");
    }
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

}  // namespace engine::lua::detail

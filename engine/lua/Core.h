// The runtime pieces every binding shares: type descriptions, the userdata that holds a C++
// object, the per-state bookkeeping, and the one trampoline through which Lua calls C++.
#pragma once

#include <chrono>

#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "engine/lua/LuaError.h"

namespace engine::lua {

class LuaEnv;

// Conversions between C++ values and Lua values, specialised in Stack.h.
template <class T>
struct Stack;

// What a custom loader hands to `require`: the chunk's bytes and the name it is reported under.
struct LoadedChunk {
  std::string bytes;
  std::string chunkName;
};
using Loader = std::function<std::optional<LoadedChunk>(const std::string& moduleName)>;

// Engine objects (anything that can say it was destroyed and hands out weak handles to itself)
// reach Lua as weak handles; every other class is shared with Lua through std::shared_ptr.
template <class T>
concept EngineObject = requires(const T& t) {
  { t.destroyed() } -> std::convertible_to<bool>;
  t.weak_from_this();
};

template <class T>
concept SharedFromThis = requires(T& t) { t.weak_from_this(); };

namespace detail {

// ---- Types -------------------------------------------------------------------------------

struct TypeInfo;

struct BaseLink {
  const TypeInfo* base;
  void* (*upcast)(void*);
};

// Facts about one C++ class, shared by every Lua state. Each state keeps its own metatables,
// found by `index`.
struct TypeInfo {
  const std::type_info* cpp = nullptr;
  size_t index = 0;
  // Engine objects only: tells whether the object (of this exact class) was destroyed.
  bool (*destroyed)(const void*) = nullptr;
  std::vector<BaseLink> bases;  // direct bases declared with Usertype::Base
};

size_t NextTypeIndex();

template <class T>
const TypeInfo& TypeOf() {
  static const TypeInfo info = [] {
    TypeInfo i;
    i.cpp = &typeid(T);
    i.index = NextTypeIndex();
    if constexpr (EngineObject<T>) {
      i.destroyed = [](const void* p) { return static_cast<const T*>(p)->destroyed(); };
    }
    return i;
  }();
  return info;
}

// Records that Derived has the direct base Base (idempotent).
void AddBase(const TypeInfo& derived, const TypeInfo& base, void* (*upcast)(void*));

// Converts a pointer to an object of class `from` into a pointer to its subobject of class
// `to` through the declared bases; nullptr when `to` is not `from` or one of its bases.
void* Upcast(const TypeInfo* from, void* p, const TypeInfo* to);

std::string Demangle(const std::type_info& t);

// ---- The userdata of a C++ object ----------------------------------------------------------

struct Box {
  static constexpr uint64_t kMagic = 0x516d4c7561426f78ull;
  uint64_t magic = kMagic;
  const TypeInfo* type = nullptr;  // class that `ptr` points to
  void* ptr = nullptr;
  std::shared_ptr<void> strong;  // shared ownership (plain objects)
  std::weak_ptr<void> weak;      // weak handle (engine objects)
  bool weakHeld = false;
  // Liveness of a weak handle: the object whose destroyed() decides, and how to ask it.
  const void* guard = nullptr;
  bool (*guardDestroyed)(const void*) = nullptr;

  // The object, or nullptr when it was destroyed or freed (it then reads as absent).
  void* Get() const {
    if (!weakHeld) return ptr;
    if (weak.expired()) return nullptr;
    if (guardDestroyed && guardDestroyed(guard)) return nullptr;
    return ptr;
  }
};

// The Box at a stack index, or nullptr when the value is not one of ours.
inline Box* ToBox(lua_State* L, int idx) {
  // lua_rawlen is 0 for light userdata, so the size check also tells full userdata apart.
  auto* b = static_cast<Box*>(lua_touserdata(L, idx));
  if (b == nullptr || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
  return b->magic == Box::kMagic ? b : nullptr;
}

// A C++ object about to be pushed.
struct ObjectRef {
  const TypeInfo* type = nullptr;
  void* ptr = nullptr;
  const void* key = nullptr;  // address of the whole object: identity in the cache
  const std::type_info* dynamicType = nullptr;
  void* dynamicPtr = nullptr;
  std::shared_ptr<void> strong;
  std::weak_ptr<void> weak;
  bool weakHeld = false;
};

// Pushes the userdata of an object: the same userdata as before while Lua still holds it.
void PushObject(lua_State* L, ObjectRef&& o);

// Pushes a userdata that is not cached (an event reached through its owner, for instance).
void PushUncached(lua_State* L, Box&& box);

// ---- Functions bound into Lua --------------------------------------------------------------

struct Callable;
using InvokeFn = int (*)(lua_State* L, Callable* self);

// Head of every userdata that holds a bound C++ callable (the upvalue of its closure).
struct Callable {
  InvokeFn invoke = nullptr;
  void (*destroy)(Callable*) noexcept = nullptr;
  bool method = false;  // argument 1 is self: error messages count from the next one
  std::string name;
};

template <class F>
struct Holder final : Callable {
  explicit Holder(F fn) : f(std::move(fn)) {}
  F f;
};

// The trampoline: every Lua call into C++ passes here. It runs the callable and turns any C++
// exception into a Lua error carrying its message (Lua's own errors pass through untouched).
int Invoke(lua_State* L, Callable* c);
// The lua_CFunction of bound closures: Invoke on the callable in upvalue 1.
int Dispatch(lua_State* L);

void SetHolderMetatable(lua_State* L);

// Pushes a userdata holding `f`, an `int(lua_State*)` callable, ready to run through Dispatch.
// Property accessors are stored like this and run by the __index/__newindex of their class.
template <class F>
void PushHolder(lua_State* L, std::string_view name, bool method, F f) {
  void* ud = lua_newuserdatauv(L, sizeof(Holder<F>), 0);
  auto* h = new (ud) Holder<F>(std::move(f));
  // Dispatch reads the head straight from the userdata's address.
  assert(static_cast<void*>(static_cast<Callable*>(h)) == ud);
  h->invoke = [](lua_State* S, Callable* c) { return static_cast<Holder<F>*>(c)->f(S); };
  h->destroy = [](Callable* c) noexcept { static_cast<Holder<F>*>(c)->~Holder(); };
  h->method = method;
  h->name = std::string(name);
  SetHolderMetatable(L);
}

// Pushes a closure that runs `f(L)` through Dispatch. When `upvalueIdx` is not 0, the value at
// that (absolute) index becomes the closure's upvalue 2.
template <class F>
void PushFunction(lua_State* L, std::string_view name, bool method, F f, int upvalueIdx = 0) {
  PushHolder(L, name, method, std::move(f));
  if (upvalueIdx != 0) {
    lua_pushvalue(L, upvalueIdx);
    lua_pushcclosure(L, &Dispatch, 2);
  } else {
    lua_pushcclosure(L, &Dispatch, 1);
  }
}

// ---- Per-state bookkeeping -----------------------------------------------------------------

struct ClassRecord {
  const TypeInfo* type = nullptr;
  std::string name;        // full Lua name, also used in messages
  int metatable = LUA_NOREF;
  int members = LUA_NOREF;  // methods (functions) and property getters (holders)
  int setters = LUA_NOREF;
  int classTable = LUA_NOREF;  // LUA_NOREF for types without a global name (events)
  int staticGetters = LUA_NOREF;
  int staticSetters = LUA_NOREF;
  std::shared_ptr<void> constructors;  // the overload set shared by New and __call
  int indexer = LUA_NOREF;  // called as (object, key) for a key that names no member (Indexer)
};

// What the state's allocator counts (LuaEnv.cpp).
struct MemoryBudget {
  size_t used = 0;
  size_t limit = 0;  // 0: none
};

struct ApiRegistry;  // Api.h

struct EnvState {
  MemoryBudget memory;
  std::shared_ptr<ApiRegistry> api;  // what the bindings declared, for the annotation file
  LuaEnv* env = nullptr;
  lua_State* main = nullptr;
  std::vector<std::unique_ptr<ClassRecord>> classes;  // by TypeInfo::index
  std::unordered_map<std::type_index, const TypeInfo*> bound;  // for dynamic types
  int objectCache = LUA_NOREF;  // weak-valued: object address -> userdata
  // The thread that calls from C++ into Lua run on. While no such call is running, its stack
  // holds exactly the message handler (slot 1), so an outermost call pushes only its function.
  // Scripts cannot reach it: coroutine.running() there answers with the main thread.
  lua_State* caller = nullptr;
  int callerRef = LUA_NOREF;
  bool callerReady = false;  // false after anything may have disturbed its stack
  int callDepth = 0;         // calls from C++ into Lua running now
  // The watch on long calls: every outermost call from C++ counts one up; the instruction-count
  // hook starts timing a call the first time it sees its number, and stops it past the limit.
  uint64_t callSerial = 0;
  uint64_t watchedSerial = 0;
  std::chrono::steady_clock::time_point watchStart;
  double callTimeLimit = 0;  // seconds; 0: calls run as long as they like
  bool stopping = false;     // the watched call passed the limit and is being unwound
  int holderMeta = LUA_NOREF;
  std::vector<Loader> loaders;
  long liveRefs = 0;

  ClassRecord* Record(const TypeInfo* t) const {
    return t->index < classes.size() ? classes[t->index].get() : nullptr;
  }
};

inline EnvState* StateOf(lua_State* L) { return *static_cast<EnvState**>(lua_getextraspace(L)); }

// Puts the caller thread back to its resting state (only the message handler on its stack),
// for instance after a panic reset it or an argument failed to push.
void ResetCaller(EnvState* st);

class CallDepth {
 public:
  explicit CallDepth(EnvState* st) : st_(st) { ++st_->callDepth; }
  ~CallDepth() { --st_->callDepth; }
  CallDepth(const CallDepth&) = delete;
  CallDepth& operator=(const CallDepth&) = delete;

 private:
  EnvState* st_;
};

// Lua name of a class for messages ("Manifest"), or its C++ name when it is not bound.
std::string ClassName(lua_State* L, const TypeInfo& t);

// "number", "nil", "no value", or the class name of one of our objects.
std::string TypeNameAt(lua_State* L, int idx);

// Leaves the table at a dotted path of globals on the stack, creating missing tables.
void PushPath(lua_State* L, std::string_view path);

}  // namespace detail
}  // namespace engine::lua

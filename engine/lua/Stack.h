// Conversions between C++ values and Lua values, and the typed call of a C++ callable with
// arguments read from the Lua stack.
//
//   bool, integers, floating point, enumerations (as integers), std::string (also accepts
//   numbers), std::string_view and const char* (strings only; valid during the call),
//   std::optional<T> (nil is absent), std::nullptr_t, LuaRef/LuaTable/LuaFunction,
//   std::function<R(A...)> (a Lua function; see LuaCallback), sequences such as std::vector
//   (Lua sequences from index 1), maps such as std::map (tables keyed by the keys), and bound
//   classes: T*, T&, T (a copy; a handle class with SharedHandle() gives its shared handle, nil
//   for an empty one), std::shared_ptr<T>, engine::Ref<T>.
//
// Containers are copied in both directions; the objects inside keep their identity.
//
// nil is the scripts' null, and every parameter takes it the way C++ spells null for its type:
// text (std::string, std::string_view) reads nil as the empty text, which the client treats
// like a null one; containers read it as empty ones; objects taken by pointer, shared_ptr or
// Ref read it as nullptr; std::function and std::optional as empty. A parameter declared as a
// pointer to a value (`const AssetItemList*`, `const std::string*`) reads nil as nullptr and
// anything else as a pointer to the converted value, so an operation that tells a null
// argument from an empty one is bound through its pointer form. Only objects taken by
// reference or by value require one, and so does a shared_ptr to a class that declares
// `using LuaNeverNil = void;` (a message: no operation takes an absent one), so such calls
// raise "bad argument" before the C++ function runs.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/core/Object.h"
#include "engine/lua/LuaRefTypes.h"

namespace engine::lua {

namespace detail {

// Depends on the template parameter, so a static_assert on it fires only when its branch is
// instantiated for some type, not when the template is parsed.
template <class>
inline constexpr bool kDependentFalse = false;

template <class T>
struct IsTuple : std::false_type {};
template <class... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsEngineRef : std::false_type {};
template <class T>
struct IsEngineRef<engine::Ref<T>> : std::true_type {};
template <class T>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};
// Multicast events (Event.h here, or any class of the same shape): reached through their owner.
template <class T>
concept EventLike = requires(T& e, typename T::Handler h) {
  e.Add(std::move(h));
  // What Add returns must be accepted by Remove; a class with both methods but unrelated types is
  // not an event.
  e.Remove(e.Add(std::move(h)));
};
template <class T>
struct IsEvent : std::bool_constant<EventLike<T>> {};

// Text is told apart first because std::string also has begin, end and push_back, and would
// otherwise match SequenceLike and turn into a table of characters.
template <class T>
concept StringLike = std::same_as<T, std::string> || std::same_as<T, std::string_view>;
template <class T>
concept MapLike = !StringLike<T> && requires(const T& m) {
  typename T::key_type;
  typename T::mapped_type;
  m.begin();
  m.end();
};
// The push_back requirement is what lets Stack<T>::Get build the container element by element.
// Maps are excluded so that a type never matches both container conversions.
template <class T>
concept SequenceLike = !StringLike<T> && !MapLike<T> && requires(T& c) {
  typename T::value_type;
  c.begin();
  c.end();
  c.push_back(std::declval<typename T::value_type>());
};
template <class T>
concept RefLike = std::derived_from<T, LuaRef>;
// The catch-all for class types: whatever no other category claims is treated as an object bound
// to Lua. A new kind of conversion for a class type must be excluded here too, or its Stack
// specialization becomes ambiguous with the one for objects.
template <class T>
concept BoundClass = std::is_class_v<T> && !StringLike<T> && !MapLike<T> && !SequenceLike<T> &&
                     !IsTuple<T>::value && !IsOptional<T>::value && !IsSharedPtr<T>::value &&
                     !IsEngineRef<T>::value && !IsStdFunction<T>::value && !RefLike<T> &&
                     !requires { typename T::LuaMapType; };  // live views of maps (LiveMap.h)

// ---- Objects ---------------------------------------------------------------------------------

// The object at idx as a T*: nullptr for nil (or a destroyed object) unless `required`, when
// those are errors. Derived objects convert to their declared bases.
template <class T>
T* GetObject(lua_State* L, int idx, bool required) {
  using U = std::remove_const_t<T>;
  // Types are compared by the address of their TypeInfo, and const is stripped first so that T and
  // const T are the same bound class.
  const TypeInfo* want = &TypeOf<U>();
  Box* b = ToBox(L, idx);
  if (b == nullptr) {
    // Only a real nil or a missing argument may become nullptr; a number or a plain table is an
    // error even when the object is optional.
    if (!required && lua_isnoneornil(L, idx)) return nullptr;
    throw ArgError(idx, ClassName(L, *want) + " expected, got " + TypeNameAt(L, idx));
  }
  void* p = b->Get();
  if (p == nullptr) {
    // The box is still there but its object is gone. This is a std::runtime_error and not an
    // ArgError, because the argument has the right kind and only its object has ended.
    if (required) {
      throw std::runtime_error("attempt to use a destroyed object (" + ClassName(L, *b->type) + ")");
    }
    return nullptr;
  }
  if (b->type == want) return static_cast<U*>(p);
  // The result of Upcast is used instead of `p`, since with multiple inheritance a base can sit at
  // another address inside the object.
  if (void* q = Upcast(b->type, p, want)) return static_cast<U*>(q);
  throw ArgError(idx, ClassName(L, *want) + " expected, got " + ClassName(L, *b->type));
}

// Gives the answer of GetObject without throwing: each case in which GetObject throws returns
// false here. Keep the two in step, or a call could be accepted and then fail while its arguments
// are read.
template <class T>
bool AcceptsObject(lua_State* L, int idx, bool required) {
  using U = std::remove_const_t<T>;
  const Box* b = ToBox(L, idx);
  if (b == nullptr) return !required && lua_isnoneornil(L, idx);
  void* p = b->Get();
  if (p == nullptr) return !required;
  return b->type == &TypeOf<U>() || Upcast(b->type, p, &TypeOf<U>()) != nullptr;
}

// For a weakly held object the result is null once the object is gone, so callers must test it.
inline std::shared_ptr<void> OwnerOf(const Box& b) { return b.weakHeld ? b.weak.lock() : b.strong; }

// Fills in the identity of a non-null object. For polymorphic classes the key is the address of
// the most derived object, so one object reached through a Base* and through a Derived* gets the
// same key even when the two pointers differ. `ptr` stays the address that matches `type`, which
// GetObject relies on when it casts back.
template <class U>
void Describe(ObjectRef& o, U* p) {
  o.type = &TypeOf<U>();
  o.ptr = p;
  if constexpr (std::is_polymorphic_v<U>) {
    o.key = dynamic_cast<const void*>(p);
    o.dynamicType = &typeid(*p);
    o.dynamicPtr = const_cast<void*>(dynamic_cast<const void*>(p));
  } else {
    o.key = p;
  }
}

template <class T>
int PushShared(lua_State* L, const std::shared_ptr<T>& sp) {
  using U = std::remove_const_t<T>;
  if (!sp) {
    lua_pushnil(L);
    return 1;
  }
  // Constness is dropped here, so scripts see the same kind of handle for a const and a non-const
  // object.
  std::shared_ptr<U> s = std::const_pointer_cast<U>(sp);
  ObjectRef o;
  Describe(o, s.get());
  if constexpr (EngineObject<U>) {
    // A destroyed engine object is pushed as nil even while `s` still keeps its memory alive.
    if (s->destroyed()) {
      lua_pushnil(L);
      return 1;
    }
    // Held weakly, so a script that keeps the handle does not prolong the object's life; GetObject
    // handles the case where it has ended meanwhile.
    o.weak = s;
    o.weakHeld = true;
  } else {
    o.strong = std::move(s);
  }
  PushObject(L, std::move(o));
  return 1;
}

// A pointer keeps identity: engine objects become weak handles, objects owned by a shared_ptr
// (found through enable_shared_from_this) are shared.
template <class T>
int PushPointer(lua_State* L, T* cp) {
  using U = std::remove_const_t<T>;
  U* p = const_cast<U*>(cp);
  if (p == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  if constexpr (EngineObject<U>) {
    // An engine object that no shared_ptr owns, or whose last owner is already gone, has an
    // expired weak pointer and becomes nil. The branch below treats a missing owner differently:
    // it throws.
    std::weak_ptr<void> w = p->weak_from_this();
    if (w.expired() || p->destroyed()) {
      lua_pushnil(L);
      return 1;
    }
    ObjectRef o;
    Describe(o, p);
    o.weak = std::move(w);
    o.weakHeld = true;
    PushObject(L, std::move(o));
  } else if constexpr (SharedFromThis<U>) {
    std::shared_ptr<void> s = p->weak_from_this().lock();
    if (!s) {
      throw std::logic_error("an object of class " + ClassName(L, TypeOf<U>()) +
                             " not owned by a std::shared_ptr cannot be shared with Lua");
    }
    ObjectRef o;
    Describe(o, p);
    // This reference is strong: the object lives at least as long as Lua's handle to it, even
    // after C++ has dropped its own pointers.
    o.strong = std::move(s);
    PushObject(L, std::move(o));
  } else {
    static_assert(kDependentFalse<T>,
                  "a raw pointer to a plain object has no owner Lua can share: use std::shared_ptr "
                  "(or enable_shared_from_this)");
  }
  return 1;
}

// A handle class whose copies stand for one shared object (an asset handle, say) names that
// object's one shared handle: scripts get it, so the same object is the same Lua value, and an
// empty handle (a null SharedHandle) is nil.
template <class T>
concept SharedHandleClass = requires(const T& t) {
  { t.SharedHandle() } -> std::same_as<std::shared_ptr<T>>;
};

// An object handed over by reference: the object itself when it has an owner Lua can share,
// otherwise a copy (value semantics).
template <class T>
int PushRefOrCopy(lua_State* L, const T& v) {
  if constexpr (SharedHandleClass<T>) {
    return PushShared(L, v.SharedHandle());
  } else if constexpr (EngineObject<T>) {
    return PushPointer(L, &v);
  } else {
    if constexpr (SharedFromThis<T>) {
      // An object whose class allows sharing may still live on the stack or inside another object.
      // Its weak pointer is then expired, and it falls through to the copy instead of reaching the
      // exception in PushPointer.
      if (!const_cast<T&>(v).weak_from_this().expired()) return PushPointer(L, &v);
    }
    if constexpr (std::is_copy_constructible_v<T>) {
      // Lua gets a separate object here, so what a script changes in it does not reach `v`.
      return PushShared(L, std::make_shared<T>(v));
    } else {
      static_assert(kDependentFalse<T>, "a non-copyable object reached by reference needs an owner");
      return 0;
    }
  }
}

// Moves or copies a value into a new shared object that Lua co-owns. Handle classes skip this and
// push their one shared handle, since a fresh copy would be a different Lua value for the same
// underlying object.
template <class T>
int PushValue(lua_State* L, T&& v) {
  using U = std::remove_cvref_t<T>;
  static_assert(!EngineObject<U>, "engine objects live in the scene graph, not in values");
  if constexpr (SharedHandleClass<U>) {
    return PushShared(L, v.SharedHandle());
  } else {
    return PushShared(L, std::make_shared<U>(std::forward<T>(v)));
  }
}

// ---- Typed calls -----------------------------------------------------------------------------

template <class R, class V>
int PushReturn(lua_State* L, V&& v);

// Values that a parameter may take through a pointer (nil is nullptr): text, numbers and
// containers. Pointers to bound classes are objects (Stack<T*>), const char* is text.
template <class T>
concept ValuePointer = std::is_pointer_v<T> && !std::same_as<std::remove_cv_t<std::remove_pointer_t<T>>, char> &&
                       (StringLike<std::remove_cv_t<std::remove_pointer_t<T>>> ||
                        MapLike<std::remove_cv_t<std::remove_pointer_t<T>>> ||
                        SequenceLike<std::remove_cv_t<std::remove_pointer_t<T>>> ||
                        std::is_arithmetic_v<std::remove_pointer_t<T>>);

// Describes how one C++ parameter travels from the Lua stack to the call: Get converts the slot
// into a Storage, which CallIndexed keeps in a tuple, and Pass hands that storage to the function
// in the form P asks for. Accepts tests the slot without converting it.
template <class P>
struct ParamOf;

// The optional owns the converted value and the function gets a pointer into it, valid only until
// the call returns. For `const std::string*`, nil arrives as nullptr and "" as a pointer to an
// empty string.
template <class P>
  requires ValuePointer<std::remove_cvref_t<P>>
struct ParamOf<P> {
  using V = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
  using Storage = std::optional<V>;
  static Storage Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return Stack<V>::Get(L, i);
  }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || Stack<V>::Accepts(L, i); }
  static const V* Pass(Storage& s) { return s ? &*s : nullptr; }
};

template <class P>
struct ParamOf {
  using D = std::remove_cvref_t<P>;
  // Bound objects are stored as a pointer to the object Lua holds, so a T& parameter changes that
  // very object. Other types are converted into a local value, so changes made through a reference
  // to it are lost after the call.
  static constexpr bool kObject = BoundClass<D>;
  using Storage = std::conditional_t<kObject, D*, D>;
  static_assert(!(kObject && std::is_rvalue_reference_v<P>), "objects held by Lua cannot be moved from");

  static Storage Get(lua_State* L, int i) {
    if constexpr (kObject) {
      // Required, because a reference or a value cannot be made from nil or from a destroyed
      // object.
      return GetObject<D>(L, i, true);
    } else {
      return Stack<D>::Get(L, i);
    }
  }
  static bool Accepts(lua_State* L, int i) {
    if constexpr (kObject) {
      return AcceptsObject<D>(L, i, true);
    } else {
      return Stack<D>::Accepts(L, i);
    }
  }
  static decltype(auto) Pass(Storage& s) {
    if constexpr (kObject) {
      return (*s);
    } else if constexpr (std::is_lvalue_reference_v<P>) {
      return (s);
    } else {
      // A by-value parameter takes the converted value by move. That is fine because each storage
      // is passed once and lives in the tuple until the call is over.
      return std::move(s);
    }
  }
};

template <class R, class... P, class Fn, size_t... I>
int CallIndexed(lua_State* L, [[maybe_unused]] int first, Fn& fn, std::index_sequence<I...>) {
  // The braces guarantee left-to-right conversion, so with several bad arguments the first one is
  // reported. All conversions finish before fn runs, so a bad argument never leaves a call half
  // done. With first = 2, two parameters read slots 2 and 3.
  std::tuple<typename ParamOf<P>::Storage...> s{ParamOf<P>::Get(L, first + static_cast<int>(I))...};
  if constexpr (std::is_void_v<R>) {
    std::invoke(fn, ParamOf<P>::Pass(std::get<I>(s))...);
    return 0;
  } else {
    // R is given explicitly because it tells a returned reference, which can keep the object's
    // identity, from a returned value, which becomes a new object.
    return PushReturn<R>(L, std::invoke(fn, ParamOf<P>::Pass(std::get<I>(s))...));
  }
}

// Reads parameters P... from the stack slots first, first+1, ..., calls fn, pushes its result.
template <class R, class... P, class Fn>
int CallAndPush(lua_State* L, int first, Fn& fn) {
  return CallIndexed<R, P...>(L, first, fn, std::index_sequence_for<P...>{});
}

template <class... P, size_t... I>
bool AcceptsIndexed([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) {
  // Stops at the first parameter that refuses its slot; an empty list accepts. Surplus arguments
  // are not looked at, so a caller that cares must compare the count itself.
  return (ParamOf<P>::Accepts(L, first + static_cast<int>(I)) && ...);
}

template <class... P>
bool AcceptsAll(lua_State* L, int first) {
  return AcceptsIndexed<P...>(L, first, std::index_sequence_for<P...>{});
}

// Signature of a callable: free functions, member functions and function objects.
template <class F>
struct FnTraits : FnTraits<decltype(&std::remove_cvref_t<F>::operator())> {
  // The base describes operator(), which is a member function and sets this to true. It is set
  // back because a function object brings its own receiver and takes none from the Lua stack.
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Params = std::tuple<A...>;
  static constexpr bool kMember = false;
};
// noexcept is part of a function's type, so without these forwarding specializations a noexcept
// function would fall into the primary template and fail to compile for lack of operator().
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Ret = R;
  using Params = std::tuple<A...>;
  using Class = C;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

// Reads one element of a container or optional. A bound class is copied out of its box, so nil is
// an error for it, whereas pointer elements go through Stack and read nil as nullptr.
template <class T>
decltype(auto) ElementGet(lua_State* L, int idx) {
  if constexpr (BoundClass<T>) {
    return T(*GetObject<T>(L, idx, true));
  } else {
    return Stack<T>::Get(L, idx);
  }
}

template <class R, class T, size_t... I>
int PushTuple(lua_State* L, T&& t, std::index_sequence<I...>) {
  using D = std::remove_cvref_t<T>;
  return (0 + ... + PushReturn<std::tuple_element_t<I, D>>(L, std::get<I>(std::forward<T>(t))));
}

// Pushes a value returned as R: references to objects keep identity, values are new objects.
template <class R, class V>
int PushReturn(lua_State* L, V&& v) {
  using D = std::remove_cvref_t<R>;
  if constexpr (IsTuple<D>::value) {
    return PushTuple<R>(L, std::forward<V>(v), std::make_index_sequence<std::tuple_size_v<D>>{});
  } else if constexpr (IsEvent<D>::value) {
    static_assert(kDependentFalse<R>, "events reach Lua through Usertype::Field or Property");
    return 0;
  } else if constexpr (BoundClass<D>) {
    // The decision rests on R and not on `v`, which is a named variable here and so an lvalue in
    // both cases.
    if constexpr (std::is_lvalue_reference_v<R>) {
      return PushRefOrCopy<D>(L, v);
    } else {
      return PushValue(L, std::forward<V>(v));
    }
  } else if constexpr (std::is_array_v<D>) {
    // A string literal passed to a call into Lua arrives here, because its deduced type is an
    // array, such as const char[6] for "hello". It is pushed up to the first zero byte.
    lua_pushstring(L, v);
    return 1;
  } else {
    return Stack<D>::Push(L, v);
  }
}

// Pushes a C++ argument of a call into Lua.
template <class A>
int PushArg(lua_State* L, A&& a) {
  // A is deduced as T& for an lvalue and as T for a temporary, so a named object follows the rules
  // for references in PushReturn and a temporary is moved into a new object.
  return PushReturn<A>(L, std::forward<A>(a));
}

}  // namespace detail

// ---- Conversions ---------------------------------------------------------------------------

template <>
struct Stack<bool> {
  static int Push(lua_State* L, bool v) {
    lua_pushboolean(L, v ? 1 : 0);
    return 1;
  }
  // Follows Lua's notion of truth and never fails: nil is false, while 0 and "" are true. Accepts
  // is narrower, so a number does not select a bool overload.
  static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_isboolean(L, i); }
  // Nil() is what an empty LuaRef converts to: LuaRef::As returns it, and LuaRef::Is is true
  // exactly where it exists. Numbers, enumerations and objects by value have none, so As throws
  // for them.
  static bool Nil() { return false; }
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Stack<T> {
  static int Push(lua_State* L, T v) {
    // An unsigned 64-bit value above the lua_Integer maximum wraps to a negative number in Lua.
    // Get casts it back with the same wrap, so the round trip keeps the value.
    lua_pushinteger(L, static_cast<lua_Integer>(v));
    return 1;
  }
  static T Get(lua_State* L, int i) {
    int ok = 0;
    const lua_Integer v = lua_tointegerx(L, i, &ok);
    if (ok == 0) {
      // lua_tointegerx takes 3.0 as 3 and also the string "3", but refuses 3.5, which ends here
      // with a message of its own because "number expected, got number" would mislead.
      if (lua_type(L, i) == LUA_TNUMBER) throw ArgError(i, "number has no integer representation");
      throw ArgError(i, "number expected, got " + detail::TypeNameAt(L, i));
    }
    // Narrower types are checked, not truncated: for uint8_t, 255 passes while 256 and -1 throw.
    // Types as wide as lua_Integer skip the check, since their limits may not fit in one.
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      if (v < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          v > static_cast<lua_Integer>(std::numeric_limits<T>::max())) {
        throw ArgError(i, "integer out of range");
      }
    }
    return static_cast<T>(v);
  }
  static bool Accepts(lua_State* L, int i) {
    int ok = 0;
    // Stricter than Get, which also converts numeric strings: "3" does not count as a number when
    // slots are tested. The range is not tested, so 300 is accepted for a uint8_t and Get then
    // throws.
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    lua_tointegerx(L, i, &ok);
    return ok != 0;
  }
};

template <std::floating_point T>
struct Stack<T> {
  static int Push(lua_State* L, T v) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
  }
  static T Get(lua_State* L, int i) {
    int ok = 0;
    const lua_Number v = lua_tonumberx(L, i, &ok);
    if (ok == 0) throw ArgError(i, "number expected, got " + detail::TypeNameAt(L, i));
    return static_cast<T>(v);
  }
  static bool Accepts(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
};

template <class T>
  requires std::is_enum_v<T>
struct Stack<T> {
  using I = std::underlying_type_t<T>;
  static int Push(lua_State* L, T v) { return Stack<I>::Push(L, static_cast<I>(v)); }
  // The integer is checked against the underlying type only; a value that matches no enumerator
  // passes through.
  static T Get(lua_State* L, int i) { return static_cast<T>(Stack<I>::Get(L, i)); }
  static bool Accepts(lua_State* L, int i) { return Stack<I>::Accepts(L, i); }
};

template <>
struct Stack<std::string> {
  static int Push(lua_State* L, const std::string& s) {
    lua_pushlstring(L, s.data(), s.size());
    return 1;
  }
  static std::string Get(lua_State* L, int i) {
    size_t n = 0;
    switch (lua_type(L, i)) {
      case LUA_TSTRING: {
        const char* s = lua_tolstring(L, i, &n);
        // Built with the length, so zero bytes inside a Lua string are kept.
        return std::string(s, n);
      }
      case LUA_TNUMBER: {
        // Convert a copy: converting in place would change a key during a table walk.
        lua_pushvalue(L, i);
        const char* s = lua_tolstring(L, -1, &n);
        std::string out(s, n);
        lua_pop(L, 1);
        return out;
      }
      case LUA_TNIL:
      case LUA_TNONE:
        return std::string();
      default:
        throw ArgError(i, "string expected, got " + detail::TypeNameAt(L, i));
    }
  }
  static bool Accepts(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TNIL || t == LUA_TNONE;
  }
  static std::string Nil() { return std::string(); }
};

template <>
struct Stack<std::string_view> {
  static int Push(lua_State* L, std::string_view s) {
    lua_pushlstring(L, s.data(), s.size());
    return 1;
  }
  // The view points into Lua's own string and is valid only while that string stays reachable, for
  // instance in its stack slot. Numbers are refused, unlike for std::string, because the slot
  // holds no text a view could point at.
  static std::string_view Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::string_view();
    if (lua_type(L, i) != LUA_TSTRING) throw ArgError(i, "string expected, got " + detail::TypeNameAt(L, i));
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string_view(s, n);
  }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TSTRING; }
  static std::string_view Nil() { return std::string_view(); }
};

template <>
struct Stack<const char*> {
  static int Push(lua_State* L, const char* s) {
    if (s == nullptr) {
      lua_pushnil(L);
    } else {
      lua_pushstring(L, s);
    }
    return 1;
  }
  // nil stays distinguishable from the empty string here: it gives nullptr, while "" gives a
  // pointer to a zero byte.
  static const char* Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (lua_type(L, i) != LUA_TSTRING) throw ArgError(i, "string expected, got " + detail::TypeNameAt(L, i));
    return lua_tostring(L, i);
  }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TSTRING; }
  static const char* Nil() { return nullptr; }
};

template <>
struct Stack<std::nullptr_t> {
  static int Push(lua_State* L, std::nullptr_t) {
    lua_pushnil(L);
    return 1;
  }
  static std::nullptr_t Get(lua_State*, int) { return nullptr; }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i); }
  static std::nullptr_t Nil() { return nullptr; }
};

template <class T>
struct Stack<std::optional<T>> {
  static int Push(lua_State* L, const std::optional<T>& v) {
    if (!v) {
      lua_pushnil(L);
      return 1;
    }
    return detail::PushReturn<const T&>(L, *v);
  }
  static std::optional<T> Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return detail::ElementGet<T>(L, i);
  }
  static bool Accepts(lua_State* L, int i) {
    // Uses ParamOf because a bound class needs a live object here. A destroyed object is not nil,
    // so for an optional of a bound class it is refused and does not read as absent.
    return lua_isnoneornil(L, i) || detail::ParamOf<T>::Accepts(L, i);
  }
  static std::optional<T> Nil() { return std::nullopt; }
};

template <detail::RefLike T>
struct Stack<T> {
  static int Push(lua_State* L, const T& r) {
    r.Push(L);
    return 1;
  }
  static T Get(lua_State* L, int i) {
    // Checked before T is constructed, because the constructors of LuaTable and LuaFunction throw
    // std::invalid_argument, which carries no argument index. A plain LuaRef takes any value.
    if constexpr (std::is_same_v<T, LuaTable>) {
      if (!lua_isnoneornil(L, i) && !lua_istable(L, i)) {
        throw ArgError(i, "table expected, got " + detail::TypeNameAt(L, i));
      }
    } else if constexpr (std::is_same_v<T, LuaFunction>) {
      if (!lua_isnoneornil(L, i) && !lua_isfunction(L, i)) {
        throw ArgError(i, "function expected, got " + detail::TypeNameAt(L, i));
      }
    }
    return T(L, i);
  }
  static bool Accepts(lua_State* L, int i) {
    if constexpr (std::is_same_v<T, LuaTable>) return lua_isnoneornil(L, i) || lua_istable(L, i);
    if constexpr (std::is_same_v<T, LuaFunction>) return lua_isnoneornil(L, i) || lua_isfunction(L, i);
    return true;
  }
  static T Nil() { return T(); }
};

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using F = std::function<R(A...)>;
  static int Push(lua_State* L, const F& f) {
    if (!f) {
      lua_pushnil(L);
      return 1;
    }
    // A callback that came from Lua goes back as the same Lua function.
    if (const auto* cb = f.template target<LuaCallback<R(A...)>>()) {
      cb->function().Push(L);
      return 1;
    }
    // The lambda keeps its own copy of `f`, so the caller's std::function may go away first. When
    // a script calls it, the arguments are read from slot 1 on and converted like those of any
    // bound function.
    detail::PushFunction(L, "callback", false,
                         [f](lua_State* S) -> int { return detail::CallAndPush<R, A...>(S, 1, f); });
    return 1;
  }
  static F Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return F();
    if (!lua_isfunction(L, i)) throw ArgError(i, "function expected, got " + detail::TypeNameAt(L, i));
    // LuaFunction takes a registry reference, so the callback stays usable after the stack slot is
    // gone. It also means the std::function must be dropped before the env closes.
    return F(LuaCallback<R(A...)>(LuaFunction(L, i)));
  }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_isfunction(L, i); }
  static F Nil() { return F(); }
};

template <detail::SequenceLike T>
struct Stack<T> {
  using V = typename T::value_type;
  static int Push(lua_State* L, const T& c) {
    luaL_checkstack(L, 3, "pushing a list");
    // The size is only a hint for preallocation, capped because lua_createtable takes an int.
    lua_createtable(L, static_cast<int>(std::min<size_t>(c.size(), INT_MAX)), 0);
    lua_Integer i = 0;
    for (const auto& e : c) {
      // An element that pushes two values, such as a pair-like tuple, would move the table away
      // from index -2, and the store below would hit the wrong slot.
      if (detail::PushReturn<const V&>(L, e) != 1) throw std::logic_error("a list element must be one value");
      // Pre-increment puts the first element at index 1. A null element stores nil and leaves a
      // hole, so the length Lua reports for the table may be shorter than the container.
      lua_rawseti(L, -2, ++i);
    }
    return 1;
  }
  static T Get(lua_State* L, int i) {
    T out;
    if (lua_isnoneornil(L, i)) return out;
    if (!lua_istable(L, i)) throw ArgError(i, "table expected, got " + detail::TypeNameAt(L, i));
    // The index may be relative: LuaRef::As passes -1, which would mean the element instead of the
    // table as soon as one is pushed.
    i = lua_absindex(L, i);
    // The raw length ignores __len and keys outside 1..n, and in a table with holes it may be any
    // border.
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, i));
    if constexpr (requires { out.reserve(size_t{}); }) out.reserve(static_cast<size_t>(n));
    luaL_checkstack(L, 3, "reading a list");
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, k);
      try {
        out.push_back(detail::ElementGet<V>(L, lua_gettop(L)));
      } catch (const ArgError& e) {
        // Rethrown with the list's own index, since the inner error names a temporary slot the
        // script never passed. Reading {1, {}} as a std::vector<int> gives "bad element #2 (...)".
        // The element stays on the stack here, so restoring it is left to the caller.
        throw ArgError(i, "bad element #" + std::to_string(k) + " (" + e.what() + ")");
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_istable(L, i); }
  static T Nil() { return T(); }
};

template <detail::MapLike T>
struct Stack<T> {
  using K = typename T::key_type;
  using V = typename T::mapped_type;
  static int Push(lua_State* L, const T& m) {
    luaL_checkstack(L, 4, "pushing a map");
    lua_createtable(L, 0, static_cast<int>(std::min<size_t>(m.size(), INT_MAX)));
    for (const auto& [k, v] : m) {
      detail::PushReturn<const K&>(L, k);
      if (lua_isnil(L, -1)) {  // an absent key cannot be stored
        lua_pop(L, 1);
        continue;
      }
      detail::PushReturn<const V&>(L, v);
      lua_rawset(L, -3);
    }
    return 1;
  }
  static T Get(lua_State* L, int i) {
    T out;
    if (lua_isnoneornil(L, i)) return out;
    if (!lua_istable(L, i)) throw ArgError(i, "table expected, got " + detail::TypeNameAt(L, i));
    i = lua_absindex(L, i);
    luaL_checkstack(L, 8, "reading a map");
    auto take = [&](int keyAt, int valueAt) {
      try {
        auto k = detail::ElementGet<K>(L, keyAt);
        auto v = detail::ElementGet<V>(L, valueAt);
        out.emplace(std::move(k), std::move(v));
      } catch (const ArgError& e) {
        throw ArgError(i, std::string("bad entry (") + e.what() + ")");
      }
    };
    if (luaL_getmetafield(L, i, "__pairs") != LUA_TNIL) {
      // A table that lists its entries itself (a live map handed back): read it through pairs.
      lua_pushvalue(L, i);
      lua_call(L, 1, 3);  // iterator, state, control
      const int base = lua_gettop(L) - 2;
      while (true) {
        lua_pushvalue(L, base);
        lua_pushvalue(L, base + 1);
        lua_pushvalue(L, base + 2);
        lua_call(L, 2, 2);
        if (lua_isnil(L, -2)) break;
        take(lua_gettop(L) - 1, lua_gettop(L));
        lua_pop(L, 1);
        lua_replace(L, base + 2);
      }
      lua_settop(L, base - 1);
      return out;
    }
    lua_pushnil(L);
    while (lua_next(L, i) != 0) {
      const int top = lua_gettop(L);
      take(top - 1, top);
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Accepts(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_istable(L, i); }
  static T Nil() { return T(); }
};

namespace detail {
template <class T>
concept NeverNil = requires { typename T::LuaNeverNil; };
}

template <class T>
struct Stack<std::shared_ptr<T>> {
  using U = std::remove_const_t<T>;
  static constexpr bool kRequired = detail::NeverNil<U>;
  static int Push(lua_State* L, const std::shared_ptr<T>& sp) { return detail::PushShared(L, sp); }
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    U* p = detail::GetObject<U>(L, i, kRequired);
    if (p == nullptr) return nullptr;
    std::shared_ptr<void> owner = detail::OwnerOf(*detail::ToBox(L, i));
    if (!owner) return nullptr;
    return std::shared_ptr<T>(std::move(owner), p);
  }
  static bool Accepts(lua_State* L, int i) { return detail::AcceptsObject<U>(L, i, kRequired); }
  static std::shared_ptr<T> Nil() { return nullptr; }
};

template <class T>
struct Stack<engine::Ref<T>> {
  // A null pointer from lock() is pushed as nil by PushShared.
  static int Push(lua_State* L, const engine::Ref<T>& r) { return detail::PushShared(L, r.lock()); }
  static engine::Ref<T> Get(lua_State* L, int i) { return engine::Ref<T>(Stack<std::shared_ptr<T>>::Get(L, i)); }
  static bool Accepts(lua_State* L, int i) { return detail::AcceptsObject<T>(L, i, false); }
  static engine::Ref<T> Nil() { return engine::Ref<T>(); }
};

template <class T>
  requires detail::BoundClass<std::remove_const_t<T>>
struct Stack<T*> {
  static int Push(lua_State* L, T* p) { return detail::PushPointer(L, p); }
  // The raw pointer owns nothing, so it must not be kept beyond the call without another owner.
  // Both nil and a destroyed object give nullptr.
  static T* Get(lua_State* L, int i) { return detail::GetObject<T>(L, i, false); }
  static bool Accepts(lua_State* L, int i) { return detail::AcceptsObject<T>(L, i, false); }
  static T* Nil() { return nullptr; }
};

template <class T>
  requires detail::BoundClass<T>
struct Stack<T> {
  // An lvalue keeps its identity where it has an owner Lua can share; the overload below moves a
  // temporary into a new object.
  static int Push(lua_State* L, const T& v) { return detail::PushRefOrCopy(L, v); }
  static int Push(lua_State* L, T&& v) { return detail::PushValue(L, std::move(v)); }
  // Returns a copy of the object Lua holds, so nil and destroyed objects throw here instead of
  // being dereferenced.
  static T Get(lua_State* L, int i) { return *detail::GetObject<T>(L, i, true); }
  static bool Accepts(lua_State* L, int i) { return detail::AcceptsObject<T>(L, i, true); }
};

}  // namespace engine::lua

#include "engine/lua/LuaRefCalls.h"

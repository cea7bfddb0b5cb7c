// Binding a C++ class into Lua.
//
//   env.Class<Manifest>("AssetsManager.AssetsUpdate.Manifests.Manifest")
//       .Doc("A version file: modules and their assets")      // the class's line of purpose
//       .Base<Document>()                       // a Manifest has the members of Document
//       .Constructor<>()                        // Manifest.New() or Manifest()
//       .Method("GetVersion", &Manifest::GetVersion)           // m:GetVersion()
//       .Static("CompareVersion", &Manifest::CompareVersion, {"a", "b"})  // Manifest.CompareVersion(a, b)
//       .Doc("-1, 0 or 1 as a is older, the same or newer")    // the line of purpose of the member before
//       .Property("moduleNames", &Manifest::GetModuleNames)    // m.moduleNames (read-only)
//       .Field("version", &Manifest::version)                  // m.version (read and write)
//       .Field("onLoaded", &Manifest::onLoaded).Handler({"manifest"})  // m.onLoaded:Add(fn)
//       .Equality([](const Manifest& a, const Manifest& b) { return a.Same(b); });  // a == b
//
// Every parameter scripts pass is named at its binding (a build error otherwise), for the
// annotation file (Api.h says how a name gives a callback's parameters or a Lua type); overloads
// name each callable with Named(f, {...}). Handler() names the parameters of the handlers of an
// event or callback value, Type() gives the Lua type of a value whose C++ type does not say it.
//
// The class table sits at its dotted name inside nested namespace tables. Statics, static
// properties and static fields are reached through the class table; methods, properties and
// fields through instances. Reading a member an object does not have gives nil; writing one
// is an error, as is writing a read-only property. Members of declared bases are found too.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/Api.h"
#include "engine/lua/Event.h"
#include "engine/lua/LuaRef.h"

namespace engine::lua {

class LuaEnv;

namespace detail {

// Alternatives of one overloaded function or constructor: the first whose parameters all
// accept the arguments is called, looking first at those with as many parameters as there are
// arguments, then at those with more (the missing arguments read as nil).
struct Overload {
  int arity = 0;
  bool (*accepts)(lua_State*, int first) = nullptr;
  std::function<int(lua_State*, int first)> call;
};

struct OverloadSet {
  std::string name;
  std::vector<Overload> list;
  int Call(lua_State* L, int first) const;
};

enum class Slot { Members, Setters, ClassTable, StaticGetters, StaticSetters };

// Creates (or finds again) the records and tables of a class in a state.
ClassRecord& OpenClass(lua_State* L, const TypeInfo& t, std::string_view path, std::string_view display);
// Pops the value on top of the stack into one of the class's tables under `name`.
void SetMember(lua_State* L, const ClassRecord& rec, Slot slot, std::string_view name);
// The constructor overloads of a class; the first call installs `New` and `__call`.
OverloadSet& Constructors(lua_State* L, ClassRecord& rec);

// Calls of a member function pointer (self converted to T first).
template <class T, class F, class R, class Params>
struct MethodCall;
template <class T, class F, class R, class... P>
struct MethodCall<T, F, R, std::tuple<P...>> {
  static constexpr int kArity = 1 + static_cast<int>(sizeof...(P));
  static int Run(lua_State* L, const F& f, int first) {
    using C = typename FnTraits<F>::Class;
    auto call = [&f](T& self, P... a) -> R { return (static_cast<C&>(self).*f)(std::forward<P>(a)...); };
    return CallAndPush<R, T&, P...>(L, first, call);
  }
  static bool Accepts(lua_State* L, int first) { return AcceptsAll<T&, P...>(L, first); }
};

// Calls of a free function or function object (for methods, parameter 1 is self).
template <class F, class R, class Params>
struct FreeCall;
template <class F, class R, class... P>
struct FreeCall<F, R, std::tuple<P...>> {
  static constexpr int kArity = static_cast<int>(sizeof...(P));
  static int Run(lua_State* L, const F& f, int first) { return CallAndPush<R, P...>(L, first, f); }
  static bool Accepts(lua_State* L, int first) { return AcceptsAll<P...>(L, first); }
};

template <class T, class F>
using CallOf = std::conditional_t<FnTraits<F>::kMember,
                                  MethodCall<T, F, typename FnTraits<F>::Ret, typename FnTraits<F>::Params>,
                                  FreeCall<F, typename FnTraits<F>::Ret, typename FnTraits<F>::Params>>;

template <class T, class F>
Overload MakeOverload(F f) {
  using C = CallOf<T, F>;
  return Overload{C::kArity, &C::Accepts, [f](lua_State* L, int first) { return C::Run(L, f, first); }};
}

// Pushes a closure for one callable (or an overload set for several).
template <class T, class... F>
void PushCallables(lua_State* L, std::string_view name, bool method, F... f) {
  static_assert(sizeof...(F) >= 1, "nothing to bind");
  if constexpr (sizeof...(F) == 1) {
    PushFunction(L, name, method, [f...](lua_State* S) -> int {
      return (CallOf<T, F>::Run(S, f, 1), ...);
    });
  } else {
    auto set = std::make_shared<OverloadSet>();
    set->name = std::string(name);
    (set->list.push_back(MakeOverload<T>(f)), ...);
    PushFunction(L, name, method, [set](lua_State* S) -> int { return set->Call(S, 1); });
  }
}

[[noreturn]] void ThrowBadValue(std::string_view name, const ArgError& e);

template <class E>
void EnsureEventType(lua_State* L);
template <class E>
const void* HandlerIdentity(const typename E::Handler& h);

// An event reached through its owner: the userdata keeps the owner alive (plain owners) or
// reads as destroyed with it (engine objects). Statics have no owner.
template <class E>
int PushEvent(lua_State* L, E* ev, const Box* owner) {
  EnsureEventType<E>(L);
  Box b;
  b.type = &TypeOf<E>();
  b.ptr = ev;
  if (owner != nullptr) {
    b.strong = owner->strong;
    b.weak = owner->weak;
    b.weakHeld = owner->weakHeld;
    b.guard = owner->guard;
    b.guardDestroyed = owner->guardDestroyed;
  }
  PushUncached(L, std::move(b));
  return 1;
}

}  // namespace detail

template <class T>
class Usertype {
 public:
  // Binds T at the dotted `path` of L's globals (an empty path binds a class without a table;
  // `display` then names it in messages). Opening a class again adds to it.
  Usertype(lua_State* L, std::string_view path, std::string_view display = {})
      : L_(L), rec_(&detail::OpenClass(L, detail::TypeOf<T>(), path, display)) {}
  Usertype(LuaEnv& env, std::string_view path);

  // Declares a base class: objects of T get B's members and pass where a B is expected.
  template <class B>
  Usertype& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "not a base class");
    detail::AddBase(detail::TypeOf<T>(), detail::TypeOf<B>(),
                    [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }

  // A constructor taking A...: `Class.New(...)` and `Class(...)` (overloads by repeated calls),
  // its parameters named: Constructor<std::string, int>({"name", "size"}).
  template <class... A>
  Usertype& Constructor() {
    static_assert(sizeof...(A) == 0, "name the constructor's parameters: Constructor<A...>({\"a\", ...})");
    return AddConstructor<>({});
  }
  template <class... A, size_t N>
  Usertype& Constructor(const char* const (&names)[N]) {
    static_assert(N == sizeof...(A), "one name per constructor parameter");
    return AddConstructor<A...>(std::vector<std::string>(names, names + N));
  }

  // A constructor made by a callable returning the new object (shared_ptr, Ref, pointer...).
  template <class F>
  Usertype& Factory(F f) {
    static_assert(detail::kNamesFit<F, false>, "name each of the factory's parameters: Factory(f, {\"a\", ...})");
    detail::Constructors(L_, *rec_).list.push_back(detail::MakeOverload<T>(detail::Callee(f)));
    Declare(detail::ApiKind::Constructor, "New", {detail::SignatureOf<F, false>(f)});
    return *this;
  }
  template <class F, size_t N>
  Usertype& Factory(F f, const char* const (&names)[N]) {
    return Factory(Named(std::move(f), names));
  }

  // An instance method (`obj:Name(...)`): member function pointers, or callables whose first
  // parameter is the object. Several callables make one overloaded method, each Named.
  template <class... F>
  Usertype& Method(std::string_view name, F... f) {
    static_assert((detail::kNamesFit<F, true> && ...), "name each of the method's parameters: Method(name, f, {\"a\", ...})");
    detail::StackGuard g(L_);
    detail::PushCallables<T>(L_, name, true, detail::Callee(f)...);
    detail::SetMember(L_, *rec_, detail::Slot::Members, name);
    Declare(detail::ApiKind::Method, name, {detail::SignatureOf<F, true>(f)...});
    return *this;
  }
  template <class F, size_t N>
  Usertype& Method(std::string_view name, F f, const char* const (&names)[N]) {
    return Method(name, Named(std::move(f), names));
  }

  // The line of purpose of the member bound last (of the class, before any member).
  Usertype& Doc(std::string_view text) {
    if (!hasLast_) {
      detail::Api(L_).classDocs[rec_->type->index] = std::string(text);
    } else {
      Last().doc = std::string(text);
    }
    return *this;
  }
  // The names of the parameters that handlers of the event or callback bound last get.
  Usertype& Handler(std::initializer_list<const char*> names) {
    detail::SetHandlerNames(rec_->name + "." + lastName_, Last(), std::vector<std::string>(names.begin(), names.end()));
    return *this;
  }
  // The Lua type of the value bound last (of a function's result), where its C++ type does not say
  // it (any Lua value, a list of callbacks).
  Usertype& Type(std::string_view luaType) {
    Last().typeText = std::string(luaType);
    return *this;
  }

 private:
  template <class... A>
  Usertype& AddConstructor(std::vector<std::string> names) {
    static_assert(!EngineObject<T>, "engine objects are made by the scene: bind a Factory");
    detail::OverloadSet& set = detail::Constructors(L_, *rec_);
    set.list.push_back(detail::Overload{
        static_cast<int>(sizeof...(A)), &detail::AcceptsAll<A...>, [](lua_State* L, int first) {
          auto make = [](A... a) { return std::make_shared<T>(std::forward<A>(a)...); };
          return detail::CallAndPush<std::shared_ptr<T>, A...>(L, first, make);
        }});
    Declare(detail::ApiKind::Constructor, "New",
            {detail::ApiSignature{&detail::TypeList<A...>, &detail::SingleTypeList<T>, std::move(names),
                                  detail::Arities<A...>()}});
    return *this;
  }

 public:

  // `a == b` and `a ~= b` of two instances decided by eq(const T&, const T&) (Lua asks only when
  // the two values are different userdata); an instance compared with anything else is unequal.
  template <class F>
  Usertype& Equality(F eq) {
    detail::StackGuard g(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, rec_->metatable);
    const int mt = lua_gettop(L_);
    detail::PushFunction(L_, "__eq", false, [eq](lua_State* S) -> int {
      const bool both = detail::AcceptsObject<T>(S, 1, true) && detail::AcceptsObject<T>(S, 2, true);
      lua_pushboolean(S, both && eq(*detail::GetObject<T>(S, 1, true), *detail::GetObject<T>(S, 2, true)) ? 1 : 0);
      return 1;
    });
    lua_setfield(L_, mt, "__eq");
    return *this;
  }

  // A static function in the class table (`Class.Name(...)`).
  template <class... F>
  Usertype& Static(std::string_view name, F... f) {
    static_assert((!detail::FnTraits<typename detail::CalleeOf<F>::type>::kMember && ...),
                  "a member function is not a static");
    static_assert((detail::kNamesFit<F, false> && ...), "name each of the static's parameters: Static(name, f, {\"a\", ...})");
    detail::StackGuard g(L_);
    detail::PushCallables<T>(L_, name, false, detail::Callee(f)...);
    detail::SetMember(L_, *rec_, detail::Slot::ClassTable, name);
    Declare(detail::ApiKind::Static, name, {detail::SignatureOf<F, false>(f)...});
    return *this;
  }
  template <class F, size_t N>
  Usertype& Static(std::string_view name, F f, const char* const (&names)[N]) {
    return Static(name, Named(std::move(f), names));
  }

  // A read-only property: the getter is a const member function or a callable taking the object.
  template <class G>
  Usertype& Property(std::string_view name, G getter) {
    detail::StackGuard g(L_);
    using R = typename detail::FnTraits<G>::Ret;
    if constexpr (detail::IsEvent<std::remove_cvref_t<R>>::value) {
      using E = std::remove_cvref_t<R>;
      detail::PushHolder(L_, name, true, [getter](lua_State* L) -> int {
        T* self = detail::GetObject<T>(L, 1, true);
        E& ev = std::invoke(getter, *self);
        return detail::PushEvent<E>(L, &ev, detail::ToBox(L, 1));
      });
    } else {
      detail::PushHolder(L_, name, true, [getter](lua_State* L) -> int {
        return detail::CallOf<T, G>::Run(L, getter, 1);
      });
    }
    detail::SetMember(L_, *rec_, detail::Slot::Members, name);
    Declare(detail::ApiKind::Property, name, {}, &detail::SingleTypeList<R>, false, detail::HandlerArity<R>());
    return *this;
  }

  // A read-write property: the setter is a member function or a callable (object, value).
  template <class G, class S>
  Usertype& Property(std::string_view name, G getter, S setter) {
    Property(name, std::move(getter));
    detail::StackGuard g(L_);
    std::string n(name);
    detail::PushHolder(L_, name, true, [setter, n](lua_State* L) -> int {
      lua_remove(L, 2);  // (object, key, value) -> (object, value)
      try {
        detail::CallOf<T, S>::Run(L, setter, 1);
      } catch (const ArgError& e) {
        detail::ThrowBadValue(n, e);
      }
      return 0;
    });
    detail::SetMember(L_, *rec_, detail::Slot::Setters, name);
    using R = typename detail::FnTraits<G>::Ret;
    Declare(detail::ApiKind::Property, name, {}, &detail::SingleTypeList<R>, true, detail::HandlerArity<R>());
    return *this;
  }

  // A data member read and written like a table field (read-only when const or an Event).
  template <class M, class C>
  Usertype& Field(std::string_view name, M C::*field) {
    return FieldImpl(name, field, !std::is_const_v<M> && !detail::IsEvent<std::remove_cv_t<M>>::value);
  }
  template <class M, class C>
  Usertype& ReadOnlyField(std::string_view name, M C::*field) {
    return FieldImpl(name, field, false);
  }
  // obj[key] for a key that names no member of the class calls f(obj, key) (an indexer, such as
  // a manifest's module lists by name); members still come first.
  template <class F>
  Usertype& Indexer(F f) {
    detail::StackGuard g(L_);
    detail::PushCallables<T>(L_, "__index", true, f);
    if (rec_->indexer != LUA_NOREF) luaL_unref(L_, LUA_REGISTRYINDEX, rec_->indexer);
    rec_->indexer = luaL_ref(L_, LUA_REGISTRYINDEX);
    return *this;
  }
  // An event field that scripts may also replace: `obj.ev = fn` stands for the scripts'
  // subscriptions being only fn, `obj.ev = nil` for none (handlers that code added stay);
  // `obj.ev:Add(fn)` and `:Remove(fn)` work as with Field.
  template <class E, class C>
  Usertype& ReplaceableEvent(std::string_view name, E C::*field) {
    static_assert(detail::IsEvent<E>::value, "an event field");
    FieldImpl(name, field, true);  // read as the event; declared writable
    detail::StackGuard g(L_);
    std::string n(name);
    detail::PushHolder(L_, name, true, [field, n](lua_State* L) -> int {
      T* self = detail::GetObject<T>(L, 1, true);
      E& ev = static_cast<C*>(self)->*field;
      typename E::Handler h;
      try {
        h = detail::ElementGet<typename E::Handler>(L, 3);
      } catch (const ArgError& e) {
        detail::ThrowBadValue(n, e);
      }
      ev.ClearIdentified();
      if (h) ev.Add(std::move(h), detail::HandlerIdentity<E>(h));
      return 0;
    });
    detail::SetMember(L_, *rec_, detail::Slot::Setters, name);
    return *this;
  }

  // A property of the class table (`Class.Instance`).
  template <class G>
  Usertype& StaticProperty(std::string_view name, G getter) {
    detail::StackGuard g(L_);
    using R = typename detail::FnTraits<G>::Ret;
    if constexpr (detail::IsEvent<std::remove_cvref_t<R>>::value) {
      using E = std::remove_cvref_t<R>;
      detail::PushHolder(L_, name, false,
                           [getter](lua_State* L) -> int { return detail::PushEvent<E>(L, &getter(), nullptr); });
    } else {
      detail::PushHolder(L_, name, false, [getter](lua_State* L) -> int {
        return detail::FreeCall<G, R, std::tuple<>>::Run(L, getter, 1);
      });
    }
    detail::SetMember(L_, *rec_, detail::Slot::StaticGetters, name);
    Declare(detail::ApiKind::StaticProperty, name, {}, &detail::SingleTypeList<R>, false, detail::HandlerArity<R>());
    return *this;
  }
  template <class G, class S>
  Usertype& StaticProperty(std::string_view name, G getter, S setter) {
    StaticProperty(name, std::move(getter));
    detail::StackGuard g(L_);
    std::string n(name);
    detail::PushHolder(L_, name, false, [setter, n](lua_State* L) -> int {
      lua_rotate(L, 1, -2);  // (class, key, value) -> (value, class, key)
      lua_settop(L, 1);
      try {
        detail::CallOf<T, S>::Run(L, setter, 1);
      } catch (const ArgError& e) {
        detail::ThrowBadValue(n, e);
      }
      return 0;
    });
    detail::SetMember(L_, *rec_, detail::Slot::StaticSetters, name);
    using R = typename detail::FnTraits<G>::Ret;
    Declare(detail::ApiKind::StaticProperty, name, {}, &detail::SingleTypeList<R>, true, detail::HandlerArity<R>());
    return *this;
  }

  // A static variable read and written through the class table.
  template <class M>
  Usertype& StaticField(std::string_view name, M* var) {
    return StaticFieldImpl(name, var, !std::is_const_v<M> && !detail::IsEvent<std::remove_cv_t<M>>::value);
  }
  template <class M>
  Usertype& ReadOnlyStaticField(std::string_view name, M* var) {
    return StaticFieldImpl(name, var, false);
  }

  // The class table (empty for classes bound without a name).
  LuaTable Table() const {
    if (rec_->classTable == LUA_NOREF) return LuaTable();
    detail::StackGuard g(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, rec_->classTable);
    return LuaTable(L_, -1);
  }

 private:
  template <class M, class C>
  Usertype& FieldImpl(std::string_view name, M C::*field, bool writable) {
    static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>, "a field of another class");
    detail::StackGuard g(L_);
    using D = std::remove_cv_t<M>;
    Declare(detail::ApiKind::Field, name, {}, &detail::SingleTypeList<D>, writable && !std::is_const_v<M>,
            detail::HandlerArity<D>());
    if constexpr (detail::IsEvent<D>::value) {
      detail::PushHolder(L_, name, true, [field](lua_State* L) -> int {
        T* self = detail::GetObject<T>(L, 1, true);
        D& ev = const_cast<D&>(static_cast<C*>(self)->*field);
        return detail::PushEvent<D>(L, &ev, detail::ToBox(L, 1));
      });
      detail::SetMember(L_, *rec_, detail::Slot::Members, name);
    } else {
      detail::PushHolder(L_, name, true, [field](lua_State* L) -> int {
        T* self = detail::GetObject<T>(L, 1, true);
        return detail::PushReturn<const D&>(L, static_cast<C*>(self)->*field);
      });
      detail::SetMember(L_, *rec_, detail::Slot::Members, name);
      if constexpr (!std::is_const_v<M>) {
        if (writable) {
          std::string n(name);
          detail::PushHolder(L_, name, true, [field, n](lua_State* L) -> int {
            T* self = detail::GetObject<T>(L, 1, true);
            try {
              static_cast<C*>(self)->*field = detail::ElementGet<D>(L, 3);
            } catch (const ArgError& e) {
              detail::ThrowBadValue(n, e);
            }
            return 0;
          });
          detail::SetMember(L_, *rec_, detail::Slot::Setters, name);
        }
      }
    }
    return *this;
  }

  template <class M>
  Usertype& StaticFieldImpl(std::string_view name, M* var, bool writable) {
    detail::StackGuard g(L_);
    using D = std::remove_cv_t<M>;
    Declare(detail::ApiKind::StaticField, name, {}, &detail::SingleTypeList<D>, writable && !std::is_const_v<M>,
            detail::HandlerArity<D>());
    if constexpr (detail::IsEvent<D>::value) {
      detail::PushHolder(L_, name, false, [var](lua_State* L) -> int {
        return detail::PushEvent<D>(L, const_cast<D*>(var), nullptr);
      });
      detail::SetMember(L_, *rec_, detail::Slot::StaticGetters, name);
    } else {
      detail::PushHolder(L_, name, false,
                           [var](lua_State* L) -> int { return detail::PushReturn<const D&>(L, *var); });
      detail::SetMember(L_, *rec_, detail::Slot::StaticGetters, name);
      if constexpr (!std::is_const_v<M>) {
        if (writable) {
          std::string n(name);
          detail::PushHolder(L_, name, false, [var, n](lua_State* L) -> int {
            try {
              *var = detail::ElementGet<D>(L, 3);
            } catch (const ArgError& e) {
              detail::ThrowBadValue(n, e);
            }
            return 0;
          });
          detail::SetMember(L_, *rec_, detail::Slot::StaticSetters, name);
        }
      }
    }
    return *this;
  }

  // Records a member for the annotation file (Api.h).
  void Declare(detail::ApiKind kind, std::string_view name, std::vector<detail::ApiSignature> overloads,
               detail::TypesText valueType = nullptr, bool writable = false, int handlerArity = -1) {
    detail::ApiMember m;
    m.kind = kind;
    m.name = std::string(name);
    for (const auto& s : overloads) detail::CheckNames(rec_->name + "." + m.name, s);
    m.overloads = std::move(overloads);
    m.valueType = valueType;
    m.writable = writable;
    m.handlerArity = handlerArity;
    detail::RecordMember(L_, *rec_->type, std::move(m));
    lastKind_ = kind;
    lastName_ = std::string(name);
    hasLast_ = true;
  }
  detail::ApiMember& Last() {
    if (!hasLast_) throw std::logic_error(rec_->name + ": no member was bound before this");
    return detail::RecordedMember(L_, *rec_->type, lastKind_, lastName_);
  }

  lua_State* L_;
  detail::ClassRecord* rec_;
  detail::ApiKind lastKind_ = detail::ApiKind::Method;
  std::string lastName_;
  bool hasLast_ = false;
};

namespace detail {

// Where a handler made from a script function came from (the function), or null.
template <class E>
const void* HandlerIdentity(const typename E::Handler& h) {
  return IdentityOf(h);
}

template <class E>
void EnsureEventType(lua_State* L) {
  if (StateOf(L)->Record(&TypeOf<E>()) != nullptr) return;
  using H = typename E::Handler;
  using Token = decltype(std::declval<E&>().Add(std::declval<H>()));
  Usertype<E> u(L, "", "Event");
  if constexpr (requires(E& e, H h, const void* id) { e.Add(std::move(h), id); e.RemoveIdentity(id); }) {
    // Events that remember where a handler came from: a script function removes its own
    // subscription by passing the same function again.
    auto identity = [](const H& h) -> const void* { return HandlerIdentity<E>(h); };
    u.Method(
        "Add",
        [identity](E& e, H h) {
          const void* id = identity(h);
          return e.Add(std::move(h), id);
        },
        {"handler"});
    u.Method("Remove", Named([identity](E& e, const H& h) { return e.RemoveIdentity(identity(h)); }, {"handler"}),
             Named([](E& e, Token t) { return e.Remove(t); }, {"token"}));
  } else if constexpr (requires(E& e, const H& h) { { e.Remove(h) } -> std::convertible_to<bool>; }) {
    u.Method("Add", [](E& e, H h) { return e.Add(std::move(h)); }, {"handler"});
    u.Method("Remove", Named([](E& e, const H& h) { return e.Remove(h); }, {"handler"}),
             Named([](E& e, Token t) { return e.Remove(t); }, {"token"}));
  } else {
    u.Method("Add", [](E& e, H h) { return e.Add(std::move(h)); }, {"handler"});
    // An event type that can only forget a handler by the token its Add returned.
    u.Method("Remove", Named([](E& e, Token t) { return e.Remove(t); }, {"token"}), Named([](E&, const H&) -> bool {
      throw std::runtime_error("this event removes handlers by the token that Add returned");
    }, {"handler"}));
  }
}

}  // namespace detail
}  // namespace engine::lua

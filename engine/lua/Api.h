// What the bindings declare, kept beside what they bind: every class member, function, enumeration
// and value with the Lua types of its parameters and results, recorded when it is bound. The
// annotation writer (Annotations.h) turns it into a file for the Lua language server, so the
// description of the bound surface is made from the bindings themselves and cannot drift.
//
// Types are written as the language server spells them ("string", "integer", "Manifest[]",
// "fun(p1: boolean)", "table<string, integer>", "AssetItem?"), resolved when the file is written so
// that a class bound later is still named.
#pragma once

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <typeindex>
#include <type_traits>
#include <vector>

#include "engine/lua/Stack.h"

namespace engine::lua::detail {

using TypesText = std::vector<std::string> (*)(lua_State* L);

// A callable's parameters are named where it is bound, one name per parameter (a build error
// otherwise). A name is "interval"; "cb(id, body)" for a callback parameter names the callback's own
// parameters; "cb: fun(userData: any)" gives the Lua type of a parameter whose C++ type does not say
// it (a Lua function or any value).
struct ApiSignature {
  TypesText params = nullptr;
  TypesText results = nullptr;
  std::vector<std::string> names;
  std::vector<int> callbackArity;  // per parameter: how many parameters its C++ callback takes, or -1
};

enum class ApiKind { Constructor, Method, Static, Property, Field, StaticProperty, StaticField, Function, Value };

struct ApiMember {
  ApiKind kind = ApiKind::Method;
  std::string name;                     // the member's name, or the dotted path of a function or value
  std::vector<ApiSignature> overloads;  // callables
  TypesText valueType = nullptr;        // properties, fields and values
  bool writable = false;
  int handlerArity = -1;                 // a callback or event value: its handler's parameter count
  std::vector<std::string> handlerNames; // ... and their names
  std::string typeText;                  // a Lua type given at the registration (open C++ types); of a
                                         // callable, its result's
  std::string doc;                       // one line of purpose
};

struct ApiEnum {
  std::string path;
  std::vector<std::pair<std::string, long long>> values;
};

struct ApiRegistry {
  std::map<size_t, std::vector<ApiMember>> classes;  // by TypeInfo::index
  std::vector<ApiMember> functions;                   // functions and values at dotted paths
  std::vector<ApiEnum> enums;
  std::map<std::type_index, std::string> enumNames;  // C++ enumeration -> its table's path
  std::map<size_t, std::string> classDocs;           // by TypeInfo::index
};

ApiRegistry& Api(lua_State* L);
// Adds a member of a class (or replaces the one of the same name and kind).
void RecordMember(lua_State* L, const TypeInfo& type, ApiMember member);
void RecordGlobal(lua_State* L, ApiMember member);
void RecordEnum(lua_State* L, const std::type_info* cppType, ApiEnum e);
// The member recorded last under this name and kind (for the modifiers that follow a binding).
ApiMember& RecordedMember(lua_State* L, const TypeInfo& type, ApiKind kind, std::string_view name);
ApiMember& RecordedGlobal(lua_State* L, std::string_view path);
// Refuses callback names that disagree with the callback ("cb(a, b)" for a callback of three).
void CheckNames(std::string_view where, const ApiSignature& s);
void SetHandlerNames(std::string_view where, ApiMember& m, std::vector<std::string> names);

// The bound name of a class, or "any" when it is not bound in this state.
std::string BoundName(lua_State* L, const TypeInfo& t);
std::string EnumName(lua_State* L, const std::type_info& t);

template <class T>
std::string LuaTypeName(lua_State* L);

// A parameter's type: those that take nil by the binding layer's rule (text, containers,
// objects by pointer or shared ownership, callbacks, booleans, any value) are marked optional, so
// a call that leaves them out (`Timer.Instance:SetTimeout(fn, 0.1)`) reads as correct.
template <class T>
std::string ParamTypeName(lua_State* L);

template <class... P>
std::vector<std::string> TypeList([[maybe_unused]] lua_State* L) {
  return {ParamTypeName<P>(L)...};
}

template <class Tuple>
struct TupleTypes;
template <class... P>
struct TupleTypes<std::tuple<P...>> {
  static std::vector<std::string> List(lua_State* L) { return TypeList<P...>(L); }
};
template <class Tuple>
struct TailTypes;
template <class First, class... P>
struct TailTypes<std::tuple<First, P...>> {
  static std::vector<std::string> List(lua_State* L) { return TypeList<P...>(L); }
};
template <>
struct TailTypes<std::tuple<>> {
  static std::vector<std::string> List(lua_State*) { return {}; }
};

template <class R>
std::vector<std::string> ResultTypes(lua_State* L) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_void_v<D>) {
    return {};
  } else if constexpr (IsTuple<D>::value) {
    return TupleTypes<D>::List(L);
  } else {
    return {LuaTypeName<R>(L)};
  }
}

template <class T>
std::string SingleType(lua_State* L) {
  return LuaTypeName<T>(L);
}
template <class T>
std::vector<std::string> SingleTypeList(lua_State* L) {
  return {LuaTypeName<T>(L)};
}

// How many parameters a C++ callback value takes (-1: not a callback); for an event, its handler's.
template <class T>
struct CallbackArity : std::integral_constant<int, -1> {};
template <class R, class... A>
struct CallbackArity<std::function<R(A...)>> : std::integral_constant<int, static_cast<int>(sizeof...(A))> {};
template <class F>
struct CallbackArity<std::optional<F>> : CallbackArity<F> {};
template <class T>
constexpr int HandlerArity() {
  using D = std::remove_cvref_t<T>;
  if constexpr (IsEvent<D>::value) {
    return CallbackArity<typename D::Handler>::value;
  } else {
    return CallbackArity<D>::value;
  }
}

// A callable with the names of its parameters (see engine::lua::Named).
template <class F, size_t N>
struct NamedCallable {
  F fn;
  std::array<const char*, N> names;
};
template <class F>
struct CalleeOf {
  using type = F;
  static constexpr int kNames = -1;
};
template <class F, size_t N>
struct CalleeOf<NamedCallable<F, N>> {
  using type = F;
  static constexpr int kNames = static_cast<int>(N);
};
template <class F>
const auto& Callee(const F& f) {
  if constexpr (CalleeOf<F>::kNames >= 0) {
    return f.fn;
  } else {
    return f;
  }
}

// The parameters scripts pass: a free callable bound as a method takes the object first.
template <class F, bool kSelf>
constexpr int ParamCount() {
  using Tr = FnTraits<typename CalleeOf<F>::type>;
  constexpr int n = static_cast<int>(std::tuple_size_v<typename Tr::Params>);
  return kSelf && !Tr::kMember ? n - 1 : n;
}
// Every parameter has its name, so the names cannot drift from the signature.
template <class F, bool kSelf>
constexpr bool kNamesFit = CalleeOf<F>::kNames == ParamCount<F, kSelf>() ||
                           (CalleeOf<F>::kNames < 0 && ParamCount<F, kSelf>() == 0);

template <class... P>
std::vector<int> Arities() {
  return {CallbackArity<std::remove_cvref_t<P>>::value...};
}
template <class Tuple, bool kDropFirst>
struct TupleArities;
template <class... P>
struct TupleArities<std::tuple<P...>, false> {
  static std::vector<int> List() { return Arities<P...>(); }
};
template <class First, class... P>
struct TupleArities<std::tuple<First, P...>, true> {
  static std::vector<int> List() { return Arities<P...>(); }
};

// Parameters and results of a callable (plain, or named); `self` drops the first parameter of a
// free callable bound as a method (member function pointers have their object apart already).
template <class F, bool kSelf>
ApiSignature SignatureOf(const F& f) {
  using G = typename CalleeOf<F>::type;
  using Tr = FnTraits<G>;
  constexpr bool kDrop = kSelf && !Tr::kMember;
  ApiSignature s;
  if constexpr (kDrop) {
    s.params = &TailTypes<typename Tr::Params>::List;
  } else {
    s.params = &TupleTypes<typename Tr::Params>::List;
  }
  s.results = &ResultTypes<typename Tr::Ret>;
  if constexpr (CalleeOf<F>::kNames > 0) {
    s.names.assign(f.names.begin(), f.names.end());
    s.callbackArity = TupleArities<typename Tr::Params, kDrop>::List();
  }
  return s;
}

template <class F>
struct FunctionSignatureOf;
template <class Sig>
struct FunctionSignatureOf<std::function<Sig>> {
  using type = Sig;
};

template <class T>
struct RefTarget;
template <class T>
struct RefTarget<engine::Ref<T>> {
  using type = T;
};

template <class Sig>
struct FunText;
template <class R, class... A>
struct FunText<R(A...)> {
  static std::string Text(lua_State* L) {
    // What the host hands to the function: values as they are.
    const std::vector<std::string> params = {LuaTypeName<A>(L)...};
    std::string out = "fun(";
    for (size_t i = 0; i < params.size(); ++i) {
      if (i != 0) out += ", ";
      out += "p" + std::to_string(i + 1) + ": " + params[i];
    }
    out += ")";
    const std::vector<std::string> results = ResultTypes<R>(L);
    for (size_t i = 0; i < results.size(); ++i) out += (i == 0 ? ": " : ", ") + results[i];
    return out;
  }
};

// A type that needs parentheses before "[]" or "?".
inline std::string Grouped(const std::string& t) {
  return t.rfind("fun(", 0) == 0 || t.find('|') != std::string::npos ? "(" + t + ")" : t;
}

template <class T>
std::string LuaTypeName([[maybe_unused]] lua_State* L) {
  using D = std::remove_cvref_t<T>;
  if constexpr (requires { typename D::LuaMapType; }) {
    return LuaTypeName<typename D::LuaMapType>(L);  // a live view is named as the map it shows
  } else if constexpr (std::is_void_v<D> || std::is_same_v<D, std::nullptr_t>) {
    return "nil";
  } else if constexpr (std::is_same_v<D, bool>) {
    return "boolean";
  } else if constexpr (std::is_enum_v<D>) {
    return EnumName(L, typeid(D));
  } else if constexpr (std::is_integral_v<D>) {
    return "integer";
  } else if constexpr (std::is_floating_point_v<D>) {
    return "number";
  } else if constexpr (StringLike<D> || std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                       std::is_array_v<D>) {
    return "string";
  } else if constexpr (IsOptional<D>::value) {
    return Grouped(LuaTypeName<typename D::value_type>(L)) + "?";
  } else if constexpr (std::is_same_v<D, LuaTable>) {
    return "table";
  } else if constexpr (std::is_same_v<D, LuaFunction>) {
    return "function";
  } else if constexpr (RefLike<D>) {
    return "any";
  } else if constexpr (IsStdFunction<D>::value) {
    return FunText<typename FunctionSignatureOf<D>::type>::Text(L);
  } else if constexpr (IsSharedPtr<D>::value) {
    return LuaTypeName<typename D::element_type>(L);
  } else if constexpr (IsEngineRef<D>::value) {
    return LuaTypeName<typename RefTarget<D>::type>(L);
  } else if constexpr (std::is_pointer_v<D>) {
    return LuaTypeName<std::remove_cv_t<std::remove_pointer_t<D>>>(L) + (BoundClass<std::remove_cv_t<std::remove_pointer_t<D>>> ? "" : "?");
  } else if constexpr (IsEvent<D>::value) {
    return "Event<" + LuaTypeName<typename D::Handler>(L) + ">";
  } else if constexpr (MapLike<D>) {
    return "table<" + LuaTypeName<typename D::key_type>(L) + ", " + LuaTypeName<typename D::mapped_type>(L) + ">";
  } else if constexpr (SequenceLike<D>) {
    return Grouped(LuaTypeName<typename D::value_type>(L)) + "[]";
  } else if constexpr (std::is_class_v<D>) {
    return BoundName(L, TypeOf<D>());
  } else {
    return "any";
  }
}

template <class T>
struct RefusesNil : std::false_type {};
template <class T>
struct RefusesNil<std::shared_ptr<T>> : std::bool_constant<Stack<std::shared_ptr<T>>::kRequired> {};

template <class T>
std::string ParamTypeName(lua_State* L) {
  using D = std::remove_cvref_t<T>;
  constexpr bool kNil = StringLike<D> || SequenceLike<D> || MapLike<D> || (IsSharedPtr<D>::value && !RefusesNil<D>::value) ||
                        IsEngineRef<D>::value || IsStdFunction<D>::value || std::is_same_v<D, LuaTable> ||
                        std::is_same_v<D, LuaFunction> || std::is_same_v<D, const char*> ||
                        (std::is_pointer_v<D> && BoundClass<std::remove_cv_t<std::remove_pointer_t<D>>>) ||
                        // nil reads as false, and any value (nil too) is taken as it is
                        std::is_same_v<D, bool> || std::is_same_v<D, LuaRef>;
  const std::string t = LuaTypeName<T>(L);
  if constexpr (kNil) return Grouped(t) + "?";
  return t;
}

}  // namespace engine::lua::detail

namespace engine::lua {

// One callable of an overloaded binding with its parameters' names:
//   .Method("PostMessage", Named(postId, {"id"}), Named(postObject, {"id", "msg"}))
template <class F, size_t N>
detail::NamedCallable<F, N> Named(F f, const char* const (&names)[N]) {
  detail::NamedCallable<F, N> n{std::move(f), {}};
  for (size_t i = 0; i < N; ++i) n.names[i] = names[i];
  return n;
}

}  // namespace engine::lua

// The Lua environment: one lua_State with the standard libraries, custom module loaders, chunk
// execution in environment tables, the per-frame tick, and the entry points of the bindings.
//
// Every call into Lua runs under lua_pcall; a Lua error reaches C++ as LuaError (message and
// traceback). Calls from C++ run on a thread of the env's own; scripts see them as running on
// the main thread (coroutine.running() says so). Scripts also get `engine.IsNull(v)`: true for
// nil and for an engine object that was destroyed (such an object cannot equal nil in Lua,
// which has no overloadable nil test).
//
// One env belongs to one thread (the main thread of the game); nothing here locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/lua/LuaRef.h"
#include "engine/lua/Usertype.h"

namespace engine::lua {

class LuaEnv {
 public:
  LuaEnv();
  // Closes the state. References (LuaRef and callbacks) must be dropped before: the env logs an
  // error (and asserts in debug builds) for any still alive once the state is closed.
  ~LuaEnv();
  LuaEnv(const LuaEnv&) = delete;
  LuaEnv& operator=(const LuaEnv&) = delete;

  lua_State* State() const noexcept { return L_; }
  static LuaEnv& From(lua_State* L);

  // Adds a loader that `require` consults (loaders in the order added) before the standard
  // searchers. A loader returns the bytes and chunk name of the module, or nothing. A loader
  // that throws makes `require` fail with its message.
  void AddLoader(Loader loader);

  // Compiles a chunk of Lua text under `chunkName` ("@" is put in front unless the name starts
  // with "@" or "=", so messages read "name:line:"). With `env`, the chunk's globals are that
  // table. Precompiled chunks are refused: their bytes are not checked by the VM. Scripts load
  // text only as well: load, loadfile, dofile and require refuse precompiled chunks.
  LuaFunction Load(std::string_view code, std::string_view chunkName, const LuaTable& env = {});
  // Load and run; returns the chunk's first result.
  LuaRef DoString(std::string_view code, std::string_view chunkName = "chunk", const LuaTable& env = {});

  LuaTable NewTable();
  LuaTable Global();

  // One incremental step of the garbage collector (called once per frame); skipped while
  // nothing was allocated since the last step and no collection cycle is under way.
  void Tick();
  void FullGc();
  size_t MemoryBytes() const;
  // What the per-frame steps cost so far: ticks seen, steps taken and the time spent in them.
  struct GcStats {
    uint64_t ticks = 0;
    uint64_t steps = 0;
    std::chrono::nanoseconds stepTime{0};
  };
  const GcStats& gcStats() const { return gcStats_; }
  // A cap on the bytes the state may hold (0, the default: none). Past it, allocations fail as
  // out of memory: the running Lua code gets the error "not enough memory", which unwinds to
  // the nearest protected call like any other error.
  void SetMemoryLimit(size_t bytes);
  size_t MemoryLimit() const;
  // The longest an outermost call from C++ into Lua (a script's Update, a callback, a chunk)
  // may run, in seconds of real time; 0: no limit. Past it the running Lua code gets the error
  // "<script>:<line>: the call ran longer than N seconds and was stopped", which unwinds like any
  // other error, so an endless loop in one script does not stop the game. Checked every
  // kWatchInstructions instructions.
  static constexpr double kDefaultCallTimeLimit = 10.0;
  static constexpr int kWatchInstructions = 100000;
  void SetCallTimeLimit(double seconds);
  double CallTimeLimit() const;
  // References to values of this env that are alive now.
  long LiveReferences() const;

  // Binds a class at a dotted name (see Usertype.h).
  template <class T>
  Usertype<T> Class(std::string_view path) {
    return Usertype<T>(L_, path);
  }

  // An enumeration: a table of integers at a dotted name.
  template <class E>
  void Enum(std::string_view path, std::initializer_list<std::pair<std::string_view, E>> values) {
    static_assert(std::is_enum_v<E> || std::is_integral_v<E>, "enumerations are integers");
    detail::StackGuard g(L_);
    detail::PushPath(L_, path);
    detail::ApiEnum api{std::string(path), {}};
    for (const auto& [name, value] : values) {
      lua_pushlstring(L_, name.data(), name.size());
      Stack<E>::Push(L_, value);
      lua_rawset(L_, -3);
      api.values.emplace_back(std::string(name), static_cast<long long>(value));
    }
    detail::RecordEnum(L_, std::is_enum_v<E> ? &typeid(E) : nullptr, std::move(api));
  }

  // The table at a dotted name of the globals, made with its parents when missing.
  LuaTable Namespace(std::string_view path);

  // A C++ function at a dotted name (`Sdk.Call(...)`), its parameters named
  // (`Function("Sdk.Call", f, {"name", "args"})`); several Named callables overload it.
  template <class... F>
  void Function(std::string_view path, F... f) {
    static_assert((detail::kNamesFit<F, false> && ...), "name each of the function's parameters: Function(path, f, {\"a\", ...})");
    detail::StackGuard g(L_);
    const auto [ns, key] = Split(path);
    PushNamespace(ns);
    detail::PushCallables<void>(L_, key, false, detail::Callee(f)...);
    lua_setfield(L_, -2, std::string(key).c_str());
    detail::ApiMember m;
    m.kind = detail::ApiKind::Function;
    m.name = std::string(path);
    m.overloads = {detail::SignatureOf<F, false>(f)...};
    for (const auto& s : m.overloads) detail::CheckNames(path, s);
    detail::RecordGlobal(L_, std::move(m));
  }
  template <class F, size_t N>
  void Function(std::string_view path, F f, const char* const (&names)[N]) {
    Function(path, Named(std::move(f), names));
  }
  // Declares, for the annotation file, a function that Lua code of the bindings defines (or a raw C
  // function) at a dotted name: its parameters, each "name: type" ("name?: type" when it may be
  // left out), and its results as the language server spells them ("" for none).
  void DeclareFunction(std::string_view path, std::initializer_list<const char*> params, std::string_view results,
                       std::string_view doc = {});
  // The line of purpose of the function or value at a dotted name.
  void Doc(std::string_view path, std::string_view text) { detail::RecordedGlobal(L_, path).doc = std::string(text); }

  // A value at a dotted name.
  template <class V>
  void Set(std::string_view path, const V& value) {
    detail::StackGuard g(L_);
    const auto [ns, key] = Split(path);
    PushNamespace(ns);
    detail::PushArg(L_, value);
    lua_setfield(L_, -2, std::string(key).c_str());
    detail::ApiMember m;
    m.kind = detail::ApiKind::Value;
    m.name = std::string(path);
    m.valueType = &detail::SingleTypeList<V>;
    detail::RecordGlobal(L_, std::move(m));
  }

 private:
  static std::pair<std::string_view, std::string_view> Split(std::string_view path);
  void PushNamespace(std::string_view ns);

  lua_State* L_ = nullptr;
  std::unique_ptr<detail::EnvState> state_;
  size_t tickBytes_ = 0;   // heap size after the last step
  bool cycleOpen_ = true;  // the last step did not finish a cycle
  GcStats gcStats_;
};

template <class T>
Usertype<T>::Usertype(LuaEnv& env, std::string_view path) : Usertype(env.State(), path) {}

}  // namespace engine::lua

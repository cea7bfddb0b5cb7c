#include "engine/lua/LuaEnv.h"

#include <cassert>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/app/Log.h"

namespace engine::lua {

namespace {

// An error raised where no protected call catches it (an allocation failing in a raw table
// access made from C++, say). Lua has reset the thread; the error reaches C++ as LuaError
// instead of aborting the process.
int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::string text = msg != nullptr ? msg : "unprotected Lua error";
  lua_settop(L, 0);
  detail::StateOf(L)->callerReady = false;
  throw LuaError(text, "");
}

std::string ChunkName(std::string_view name) {
  if (name.empty()) return "=(chunk)";
  if (name.front() == '@' || name.front() == '=') return std::string(name);
  return "@" + std::string(name);
}

// coroutine.running(): code that the host calls runs on the env's caller thread; scripts see
// it as the main thread, as if the host had called on that one, and never get hold of the
// caller thread itself.
int Running(lua_State* L) {
  if (L == detail::StateOf(L)->caller) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_pushboolean(L, 1);
    return 2;
  }
  const int isMain = lua_pushthread(L);
  lua_pushboolean(L, isMain);
  return 2;
}

int IsNull(lua_State* L) {
  bool null = lua_isnoneornil(L, 1);
  if (!null) {
    if (const detail::Box* b = detail::ToBox(L, 1)) null = b->Get() == nullptr;
  }
  lua_pushboolean(L, null ? 1 : 0);
  return 1;
}

// The searcher put in front of package.searchers: asks the env's loaders in turn.
int Search(lua_State* L, detail::EnvState* st) {
  const std::string name = Stack<std::string>::Get(L, 1);
  for (size_t i = 0; i < st->loaders.size(); ++i) {
    const Loader loader = st->loaders[i];  // a copy: the loader may add loaders
    std::optional<LoadedChunk> chunk = loader(name);
    if (!chunk) continue;
    const std::string chunkName = ChunkName(chunk->chunkName);
    const int status =
        luaL_loadbufferx(L, chunk->bytes.data(), chunk->bytes.size(), chunkName.c_str(), "t");
    if (status != LUA_OK) {
      std::string err = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
      throw std::runtime_error("error loading module '" + name + "' from '" + chunk->chunkName +
                               "':\n\t" + err);
    }
    lua_pushstring(L, chunk->chunkName.c_str());
    return 2;
  }
  lua_pushfstring(L, "no custom loader provided '%s'", name.c_str());
  return 1;
}

// The state's allocator: the C heap, counted, with an optional cap on the bytes Lua holds. An
// allocation refused here (or by the heap) is Lua's own memory error: the running code fails
// with "not enough memory" and everything unwinds to the nearest protected call.
void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* m = static_cast<detail::MemoryBudget*>(ud);
  const size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    m->used -= old;
    return nullptr;
  }
  if (m->limit != 0 && nsize > old && m->used - old + nsize > m->limit) return nullptr;
  void* p = std::realloc(ptr, nsize);
  if (p == nullptr) return nullptr;
  m->used = m->used - old + nsize;
  return p;
}

// Scripts load text only: a precompiled chunk is not checked by the VM, and a damaged one can
// crash the process. load, loadfile, dofile and require's file searcher take text chunks and
// refuse binary ones with Lua's own message ("attempt to load a binary chunk").
int TextLoad(lua_State* L) {  // load(chunk [, chunkname [, mode [, env]]])
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int TextLoadFile(lua_State* L) {  // loadfile([filename [, mode [, env]]])
  if (lua_gettop(L) < 2) lua_settop(L, 2);
  lua_pushliteral(L, "t");
  lua_replace(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int TextDoFile(lua_State* L) {  // dofile([filename])
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// require's searcher of Lua files on package.path, loading text only.
int SearchTextFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchpath");
  lua_pushstring(L, name);
  lua_getfield(L, -3, "path");
  if (lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "'package.path' must be a string");
  lua_call(L, 2, 2);
  if (lua_isnil(L, -2)) return 1;  // the "no file" list
  const char* file = lua_tostring(L, -2);
  if (luaL_loadfilex(L, file, "t") != LUA_OK) {
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
  }
  lua_pushstring(L, file);
  return 2;
}

void ReplaceWithTextOnly(lua_State* L, const char* global, lua_CFunction f) {
  lua_getglobal(L, global);
  lua_pushcclosure(L, f, 1);
  lua_setglobal(L, global);
}

// The instruction-count hook: stops the outermost call it watches once it has run too long. Once
// stopped, the error comes again at every instruction until that call has unwound, so a script
// that catches errors in a loop cannot go on either.
void WatchCall(lua_State* L, lua_Debug*) {
  detail::EnvState* st = detail::StateOf(L);
  if (st->callTimeLimit <= 0 || st->callDepth == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (st->watchedSerial != st->callSerial) {
    st->watchedSerial = st->callSerial;
    st->watchStart = now;
    if (st->stopping) {
      st->stopping = false;
      for (lua_State* T : {L, st->main, st->caller})
        if (T) lua_sethook(T, &WatchCall, LUA_MASKCOUNT, LuaEnv::kWatchInstructions);
    }
    return;
  }
  if (!st->stopping) {
    if (std::chrono::duration<double>(now - st->watchStart).count() <= st->callTimeLimit) return;
    st->stopping = true;
    for (lua_State* T : {L, st->main, st->caller})
      if (T) lua_sethook(T, &WatchCall, LUA_MASKCOUNT, 1);
  }
  lua_Debug ar{};
  const bool where = lua_getstack(L, 0, &ar) && lua_getinfo(L, "Sl", &ar);
  lua_pushfstring(L, "%s:%d: the call ran longer than %f seconds and was stopped", where ? ar.short_src : "?",
                  where ? ar.currentline : 0, static_cast<lua_Number>(st->callTimeLimit));
  lua_error(L);
}

void SetWatch(detail::EnvState* st) {
  const int mask = st->callTimeLimit > 0 ? LUA_MASKCOUNT : 0;
  st->stopping = false;
  for (lua_State* L : {st->main, st->caller})
    if (L) lua_sethook(L, mask ? &WatchCall : nullptr, mask, LuaEnv::kWatchInstructions);
}

}  // namespace

LuaEnv::LuaEnv() : state_(std::make_unique<detail::EnvState>()) {
  L_ = lua_newstate(&Allocate, &state_->memory);
  if (L_ == nullptr) throw std::bad_alloc();
  state_->env = this;
  state_->main = L_;
  *static_cast<detail::EnvState**>(lua_getextraspace(L_)) = state_.get();
  lua_atpanic(L_, &Panic);
  try {
    luaL_openlibs(L_);
    ReplaceWithTextOnly(L_, "load", &TextLoad);
    ReplaceWithTextOnly(L_, "loadfile", &TextLoadFile);
    lua_pushcfunction(L_, &TextDoFile);
    lua_setglobal(L_, "dofile");
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "searchers");
    lua_pushcfunction(L_, &SearchTextFile);
    lua_rawseti(L_, -2, 2);  // the searcher of Lua files (1 is the preload table)
    lua_pop(L_, 2);

    // The object cache: object address -> userdata, weak so that it never keeps one alive.
    lua_newtable(L_);
    lua_createtable(L_, 0, 1);
    lua_pushliteral(L_, "v");
    lua_setfield(L_, -2, "__mode");
    lua_setmetatable(L_, -2);
    state_->objectCache = luaL_ref(L_, LUA_REGISTRYINDEX);

    // The thread calls from C++ run on, anchored in the registry.
    state_->caller = lua_newthread(L_);
    state_->callerRef = luaL_ref(L_, LUA_REGISTRYINDEX);
    detail::ResetCaller(state_.get());
    state_->callTimeLimit = kDefaultCallTimeLimit;
    SetWatch(state_.get());
    lua_getglobal(L_, "coroutine");
    lua_pushcfunction(L_, &Running);
    lua_setfield(L_, -2, "running");
    lua_pop(L_, 1);

    // require: our loaders come first.
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "searchers");
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
    for (lua_Integer i = n; i >= 1; --i) {
      lua_rawgeti(L_, -1, i);
      lua_rawseti(L_, -2, i + 1);
    }
    detail::EnvState* st = state_.get();
    detail::PushFunction(L_, "searcher", false, [st](lua_State* S) { return Search(S, st); });
    lua_rawseti(L_, -2, 1);
    lua_pop(L_, 2);

    Namespace("engine");
    detail::StackGuard g(L_);
    detail::PushPath(L_, "engine");
    lua_pushcfunction(L_, &IsNull);
    lua_setfield(L_, -2, "IsNull");
    DeclareFunction("engine.IsNull", {"v: any"}, "boolean", "True for nil and for an engine object that was destroyed");
  } catch (...) {
    lua_close(L_);
    throw;
  }
}

LuaEnv::~LuaEnv() {
  // Finalizers run here and release what Lua-held objects referenced.
  lua_close(L_);
  if (state_->liveRefs != 0) {
    engine::Log::Error("LuaEnv closed while " + std::to_string(state_->liveRefs) +
                       " references to its values were alive");
    assert(state_->liveRefs == 0 && "references must be dropped before their LuaEnv");
  }
}

LuaEnv& LuaEnv::From(lua_State* L) { return *detail::StateOf(L)->env; }

void LuaEnv::AddLoader(Loader loader) { state_->loaders.push_back(std::move(loader)); }

LuaFunction LuaEnv::Load(std::string_view code, std::string_view chunkName, const LuaTable& env) {
  detail::StackGuard g(L_);
  const std::string name = ChunkName(chunkName);
  const int status = luaL_loadbufferx(L_, code.data(), code.size(), name.c_str(), "t");
  if (status != LUA_OK) detail::ThrowTop(L_, status);
  if (!env.IsNil()) {
    // The first upvalue of a main chunk is its _ENV.
    env.Push(L_);
    if (lua_setupvalue(L_, -2, 1) == nullptr) lua_pop(L_, 1);
  }
  return LuaFunction(L_, -1);
}

LuaRef LuaEnv::DoString(std::string_view code, std::string_view chunkName, const LuaTable& env) {
  return Load(code, chunkName, env).Call<LuaRef>();
}

LuaTable LuaEnv::NewTable() {
  detail::StackGuard g(L_);
  lua_newtable(L_);
  return LuaTable(L_, -1);
}

LuaTable LuaEnv::Global() {
  detail::StackGuard g(L_);
  lua_pushglobaltable(L_);
  return LuaTable(L_, -1);
}

void LuaEnv::Tick() {
  // The collector also advances as scripts allocate; the per-frame step only keeps a started
  // cycle moving. While nothing was allocated since the last step and no cycle is under way (no
  // script ran), a step would only start a pointless cycle over an unchanged heap.
  detail::CheckThread(state_.get());
  ++gcStats_.ticks;
  const size_t before = MemoryBytes();
  if (before == tickBytes_ && !cycleOpen_) return;
  const auto start = std::chrono::steady_clock::now();
  cycleOpen_ = lua_gc(L_, LUA_GCSTEP, 0) == 0;
  tickBytes_ = MemoryBytes();
  gcStats_.stepTime += std::chrono::steady_clock::now() - start;
  ++gcStats_.steps;
}

void LuaEnv::FullGc() { lua_gc(L_, LUA_GCCOLLECT); }

void LuaEnv::SetMemoryLimit(size_t bytes) { state_->memory.limit = bytes; }

size_t LuaEnv::MemoryLimit() const { return state_->memory.limit; }

void LuaEnv::SetCallTimeLimit(double seconds) {
  state_->callTimeLimit = seconds > 0 ? seconds : 0;
  SetWatch(state_.get());
}

double LuaEnv::CallTimeLimit() const { return state_->callTimeLimit; }

size_t LuaEnv::MemoryBytes() const {
  return static_cast<size_t>(lua_gc(L_, LUA_GCCOUNT)) * 1024 + static_cast<size_t>(lua_gc(L_, LUA_GCCOUNTB));
}

long LuaEnv::LiveReferences() const { return state_->liveRefs; }

void LuaEnv::DeclareFunction(std::string_view path, std::initializer_list<const char*> params, std::string_view results,
                             std::string_view doc) {
  detail::ApiMember m;
  m.kind = detail::ApiKind::Function;
  m.name = std::string(path);
  detail::ApiSignature s;
  for (const char* p : params) {
    if (std::string_view(p).find(':') == std::string_view::npos) {
      throw std::logic_error(std::string(path) + ": '" + p + "' gives no type (\"name: type\")");
    }
    s.names.emplace_back(p);
  }
  detail::CheckNames(path, s);
  m.overloads = {std::move(s)};
  m.typeText = std::string(results);
  m.doc = std::string(doc);
  detail::RecordGlobal(L_, std::move(m));
}

LuaTable LuaEnv::Namespace(std::string_view path) {
  detail::StackGuard g(L_);
  detail::PushPath(L_, path);
  return LuaTable(L_, -1);
}

std::pair<std::string_view, std::string_view> LuaEnv::Split(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

void LuaEnv::PushNamespace(std::string_view ns) {
  if (ns.empty()) {
    lua_pushglobaltable(L_);
  } else {
    detail::PushPath(L_, ns);
  }
}

}  // namespace engine::lua

#include "engine/lua/LuaEnv.h"

#include <cassert>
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

}  // namespace

LuaEnv::LuaEnv() : state_(std::make_unique<detail::EnvState>()) {
  L_ = luaL_newstate();
  if (L_ == nullptr) throw std::bad_alloc();
  state_->env = this;
  state_->main = L_;
  *static_cast<detail::EnvState**>(lua_getextraspace(L_)) = state_.get();
  lua_atpanic(L_, &Panic);
  try {
    luaL_openlibs(L_);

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
  const size_t before = MemoryBytes();
  if (before == tickBytes_ && !cycleOpen_) return;
  cycleOpen_ = lua_gc(L_, LUA_GCSTEP, 0) == 0;
  tickBytes_ = MemoryBytes();
}

void LuaEnv::FullGc() { lua_gc(L_, LUA_GCCOLLECT); }

size_t LuaEnv::MemoryBytes() const {
  return static_cast<size_t>(lua_gc(L_, LUA_GCCOUNT)) * 1024 + static_cast<size_t>(lua_gc(L_, LUA_GCCOUNTB));
}

long LuaEnv::LiveReferences() const { return state_->liveRefs; }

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

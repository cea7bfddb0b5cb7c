// Cost of the Lua binding layer against hand-written uses of the Lua C API in the same state:
//   - a bound C++ member function called from Lua, against the same call through a plain
//     lua_CFunction (luaL_checkudata + luaL_checkinteger): target ratio <= 1.3;
//   - 1,000 Lua functions called per frame through LuaFunction::Call, against a bare
//     lua_rawgeti + lua_pcall loop: target ratio <= 1.2.
// bench/lua_binding.sh runs these and prints the ratios.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/lua/Lua.h"

namespace {

using engine::lua::LuaEnv;
using engine::lua::LuaFunction;

constexpr int kCallsPerLoop = 1000;

class Counter {
 public:
  int Add(int x) {
    total_ += x;
    return total_;
  }

 private:
  int total_ = 0;
};

// An object with the shape of an engine object: Lua holds it through a weak handle.
class EngineCounter : public std::enable_shared_from_this<EngineCounter> {
 public:
  bool destroyed() const { return false; }
  int Add(int x) {
    total_ += x;
    return total_;
  }

 private:
  int total_ = 0;
};

int PlainAdd(lua_State* L) {
  auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "PlainCounter"));
  const lua_Integer x = luaL_checkinteger(L, 2);
  lua_pushinteger(L, c->Add(static_cast<int>(x)));
  return 1;
}

// A Lua function that calls obj:Add(i) kCallsPerLoop times.
LuaFunction MakeLoop(LuaEnv& env) {
  return env.DoString("return function(o) for i = 1, 1000 do o:Add(i) end end", "loop").As<LuaFunction>();
}

// Runs the loop once per iteration with a bare lua_pcall, so that only the calls inside differ.
void RunLoop(benchmark::State& state, LuaEnv& env, const LuaFunction& loop, int objectRef) {
  lua_State* L = env.State();
  for (auto _ : state) {
    loop.Push(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, objectRef);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_pop(L, 1);
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void BM_MemberCall_PlainCFunction(benchmark::State& state) {
  LuaEnv env;
  lua_State* L = env.State();
  Counter counter;
  *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = &counter;
  luaL_newmetatable(L, "PlainCounter");
  lua_newtable(L);
  lua_pushcfunction(L, &PlainAdd);
  lua_setfield(L, -2, "Add");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  LuaFunction loop = MakeLoop(env);
  RunLoop(state, env, loop, ref);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_MemberCall_PlainCFunction);

void BM_MemberCall_Bound(benchmark::State& state) {
  LuaEnv env;
  lua_State* L = env.State();
  env.Class<Counter>("Counter").Method("Add", &Counter::Add, {"n"});
  auto counter = std::make_shared<Counter>();
  engine::lua::Stack<std::shared_ptr<Counter>>::Push(L, counter);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  LuaFunction loop = MakeLoop(env);
  RunLoop(state, env, loop, ref);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_MemberCall_Bound);

void BM_MemberCall_BoundEngineObject(benchmark::State& state) {
  LuaEnv env;
  lua_State* L = env.State();
  env.Class<EngineCounter>("EngineCounter").Method("Add", &EngineCounter::Add, {"n"});
  auto counter = std::make_shared<EngineCounter>();
  engine::lua::Stack<std::shared_ptr<EngineCounter>>::Push(L, counter);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  LuaFunction loop = MakeLoop(env);
  RunLoop(state, env, loop, ref);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_MemberCall_BoundEngineObject);

// 1,000 distinct closures, as the Update functions of 1,000 behaviours.
std::vector<LuaFunction> MakeUpdates(LuaEnv& env) {
  LuaFunction make = env.DoString("return function() local n = 0 return function() n = n + 1 end end", "updates")
                         .As<LuaFunction>();
  std::vector<LuaFunction> fns;
  fns.reserve(kCallsPerLoop);
  for (int i = 0; i < kCallsPerLoop; ++i) fns.push_back(make.Call<LuaFunction>());
  return fns;
}

void BM_FrameOfLuaCalls_BarePcall(benchmark::State& state) {
  LuaEnv env;
  lua_State* L = env.State();
  std::vector<LuaFunction> fns = MakeUpdates(env);
  std::vector<int> refs;
  for (const auto& f : fns) {
    f.Push(L);
    refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  for (auto _ : state) {
    for (int ref : refs) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_FrameOfLuaCalls_BarePcall);

void BM_FrameOfLuaCalls_LuaFunction(benchmark::State& state) {
  LuaEnv env;
  std::vector<LuaFunction> fns = MakeUpdates(env);
  for (auto _ : state) {
    for (const LuaFunction& f : fns) f.Call();
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_FrameOfLuaCalls_LuaFunction);

}  // namespace

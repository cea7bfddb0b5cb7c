// The per-frame cost of Lua behaviours: one frame of a player holding 1,000 LuaBaseBehaviours
// whose scripts define "Update", against a bare loop that calls the same 1,000 Lua functions
// through lua_rawgeti + lua_pcall (target ratio <= 1.2). The frame includes everything the
// player does for them: the fixed-step, Start, Update and LateUpdate passes and the end-of-frame
// bookkeeping. bench/lua_binding.sh prints the ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ClientTypes.h"
#include "SysCfg.h"
#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/Lua.h"
#include "lua/LuaVM.h"
#include "lua/behaviours/LuaBaseBehaviour.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBehaviours = 1000;
constexpr const char* kScript = "count = 0\nfunction Update() count = count + 1 end\n";

// A player on a manual clock with a package whose built-in script is kScript, and 1,000
// behaviours running it.
class World {
 public:
  World() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("quillmere-bench-" + std::to_string(rd()));
    fs::create_directories(root_ / "package" / "Resources" / "main" / "lua");
    std::ofstream(root_ / "package" / "Resources" / "main" / "lua" / "bench.update.lua.txt") << kScript;
    RegisterClientTypes();
    SysCfg::ResetToBuildValues();
    clock_ = std::make_shared<engine::ManualClock>();
    engine::PlayerOptions options;
    options.folders = {root_ / "package", root_ / "data", root_ / "data" / "cache"};
    options.clock = clock_;
    player_ = std::make_unique<engine::Player>(std::move(options));
    for (int i = 0; i < kBehaviours; ++i) {
      auto obj = engine::SceneObject::CreateDetached("Behaviour " + std::to_string(i));
      auto* b = obj->AddComponent<LuaBaseBehaviour>();
      b->luaFile = "bench.update";
      player_->activeScene().AddRoot(obj);
      behaviours_.push_back(b);
    }
    Frame();  // Start runs in the first frame
  }
  ~World() {
    behaviours_.clear();
    player_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void Frame() {
    clock_->Advance(1.0 / 60.0);
    player_->RunFrame();
  }
  const std::vector<LuaBaseBehaviour*>& behaviours() const { return behaviours_; }

 private:
  fs::path root_;
  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::Player> player_;
  std::vector<LuaBaseBehaviour*> behaviours_;
};

void BM_BehaviourFrame_Player(benchmark::State& state) {
  World world;
  for (auto _ : state) world.Frame();
  state.SetItemsProcessed(state.iterations() * kBehaviours);
  if (world.behaviours().front()->scriptEnv.RawGet<int>("count") < static_cast<int>(state.iterations()))
    state.SkipWithError("Update was not called every frame");
}
BENCHMARK(BM_BehaviourFrame_Player);

// The same 1,000 "Update" functions, each called once per iteration through the bare C API.
void BM_BehaviourFrame_BarePcall(benchmark::State& state) {
  World world;
  lua_State* L = LuaVM::luaEnv().State();
  std::vector<int> refs;
  for (LuaBaseBehaviour* b : world.behaviours()) {
    b->scriptEnv.RawGet<engine::lua::LuaFunction>("Update").Push(L);
    refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  for (auto _ : state) {
    for (int ref : refs) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBehaviours);
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_BehaviourFrame_BarePcall);

}  // namespace

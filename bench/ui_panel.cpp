// One open and close of a bundle panel through the UI manager: the demo's MainPanel (its template
// in ui/uiprefab/mainpanel.ab, a Lua controller and a dozen UI objects), opened until its open
// completed, then closed and destroyed at the end of the frame. Frames run on a manual clock.
//
//   build/bench/bench_ui_panel
//   BM_OpenCloseBundlePanel/cached:1    the registry entry keeps its template (opens within Open)
//   BM_OpenCloseBundlePanel/cached:0    every open asks the bundle for the template (a frame later)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "AssetsManager/AssetsMgr.h"
#include "ClientTypes.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "ui/UIMgr.h"

namespace {

namespace fs = std::filesystem;

void BM_OpenCloseBundlePanel(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  RegisterClientTypes();
  SysCfg::ResetToBuildValues();
  std::random_device rd;
  const fs::path data = fs::temp_directory_path() / ("qm-bench-ui-" + std::to_string(rd()));
  engine::PlayerOptions options;
  options.folders = {QM_PACKAGE_DIR, data, data / "cache"};
  auto clock = std::make_shared<engine::ManualClock>();
  options.clock = clock;
  auto player = std::make_unique<engine::Player>(std::move(options));
  {
    auto main = engine::SceneObject::Create("Main");
    main->AddComponent<AssetsManager::AssetsMgr>()->Startup(false);
    UIMgr* ui = main->AddComponent<UIMgr>();
    ui->AddUIToCache(std::make_shared<UICfg>("MainPanel", UIType::Normal, LoadSource::AssetBundle, "", "", cached));
    auto frame = [&] {
      clock->Advance(1.0 / 60.0);
      player->RunFrame();
    };
    auto openClose = [&] {
      ui->Open("MainPanel");
      for (int i = 0; i < 100 && !(ui->IsOpen("MainPanel") && !UIMgr::BlockPanel()->activeSelf()); ++i) frame();
      ui->Close("MainPanel");
      frame();  // the instance is destroyed at the end of the frame
    };
    openClose();  // the bundle opens and the root is built once
    for (auto _ : state) openClose();
    if (!UIMgr::Instance() || ui->IsOpen("MainPanel")) state.SkipWithError("the panel did not close");
  }
  player.reset();
  std::error_code ec;
  fs::remove_all(data, ec);
}
BENCHMARK(BM_OpenCloseBundlePanel)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

// One frame of AssetBundleMgr::Update in a steady state: many bundles open, loaders in flight
// (their file reads pending), asset requests queued for the bundles still loading. The cost should
// follow the work in flight (loaders, queued requests), not the number of open bundles.
//
//   build/bench/bench_asset_bundle_mgr
//   BM_UpdateByOpenBundles/N: N open bundles, 100 loaders, 200 queued requests
//   BM_UpdateByWorkInFlight/L: 1000 open bundles, L loaders, 2L queued requests
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "AssetsManager/AssetBundles/AssetBundleLoader.h"
#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Player.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetBundles::AssetBundleLoader;
using AssetsManager::AssetBundles::AssetBundleMgr;
using AssetsManager::AssetBundles::LoadedAssetBundle;

// A player on temporary folders, with `open` bundles open, `inFlight` loaders whose reads never
// finish (no frame runs, so their requests stay pending) and two asset requests per loading bundle.
class Scenario {
 public:
  Scenario(int open, int inFlight) {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("qm-bench-abm-" + std::to_string(rd()));
    fs::create_directories(root_);
    engine::PlayerOptions options;
    options.folders = {root_ / "package", root_ / "data", root_ / "cache"};
    options.clock = std::make_shared<engine::ManualClock>();
    player_ = std::make_unique<engine::Player>(std::move(options));

    // One real bundle file, opened once per record (each record holds its own open bundle).
    engine::BundleWriter writer("bench.ab");
    std::string error, bytes;
    writer.Add("panel", engine::AssetKind::Template, R"({"name":"Panel"})", error);
    writer.Build(bytes, error);
    const fs::path file = root_ / "bench.ab";
    std::ofstream(file, std::ios::binary) << bytes;

    auto& s = AssetBundleMgr::state();
    std::string manifest = R"({"bundles":[)";
    for (int i = 0; i < inFlight; ++i) {
      // Each loading bundle depends on one open bundle, as panels depend on shared atlases.
      manifest += (i ? "," : "") + std::string(R"({"name":"loading/)") + std::to_string(i) + R"(.ab","dependencies":["open/)" +
                  std::to_string(i % open) + R"(.ab"]})";
    }
    manifest += "]}";
    s._assetBundleManifest = engine::AssetBundleManifest::Decode(manifest, error);

    for (int i = 0; i < open; ++i) {
      const std::string name = "open/" + std::to_string(i) + ".ab";
      s._loadedAssetBundle[name] = std::make_shared<LoadedAssetBundle>(name, engine::AssetBundle::LoadFromFile(file.string()));
    }
    s._baseLoadPath = (root_ / "local").string();
    s._noUpdateLoadPath = root_.string();
    for (int i = 0; i < inFlight; ++i) {
      const std::string name = "loading/" + std::to_string(i) + ".ab";
      AssetBundleMgr::LoadAssetAsync(name, "panel", [](const std::string&, const engine::Asset&) {});
      AssetBundleMgr::LoadAssetAsync(name, "icon", [](const std::string&, const engine::Asset&) {});
      if (i % 2 == 0) AssetBundleMgr::AddLoadABProgressCallback(name, [](float) {});
    }
  }
  ~Scenario() {
    player_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
  std::unique_ptr<engine::Player> player_;
};

void Measure(benchmark::State& state, int open, int inFlight) {
  Scenario scenario(open, inFlight);
  auto& s = AssetBundleMgr::state();
  if (static_cast<int>(s._loadingAssetBundle.size()) != inFlight || static_cast<int>(s._loadedAssetBundle.size()) != open) {
    state.SkipWithError("the scenario did not build");
    return;
  }
  for (auto _ : state) AssetBundleMgr::Update();
  // Nothing completed: the state measured stayed the same throughout.
  if (static_cast<int>(s._loadingAssetBundle.size()) != inFlight) state.SkipWithError("a loader finished");
  state.counters["open"] = open;
  state.counters["in_flight"] = inFlight;
  state.counters["queued"] = static_cast<double>(s._onCompleteCallbacks.size());
}

void BM_UpdateByOpenBundles(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  Measure(state, static_cast<int>(state.range(0)), 100);
}
BENCHMARK(BM_UpdateByOpenBundles)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_UpdateByWorkInFlight(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  Measure(state, 1000, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_UpdateByWorkInFlight)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace

// A device with bundles for the bundle manager's tests: an Android test player whose package
// holds the platform's manifest bundle (unscrambled) and scrambled bundles under
// StreamingAssets/main/Android/, and whose local root may hold newer copies under main/Android/.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AssetsManager/AssetBundles/AssetBundleLoader.h"
#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/AssetEncrypt.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "tests/engine/assets/TestBundles.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"

namespace tests::bundles {

using Deps = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Runs the manager's per-frame update from a component's Update, as the assets facade does.
struct ManagerDriver : engine::Component {
  QM_COMPONENT(BundleWorldManagerDriver)
 public:
  void Update() override { AssetsManager::AssetBundles::AssetBundleMgr::Update(); }
};

class BundleWorld {
 public:
  BundleWorld() : BundleWorld(std::initializer_list<Deps::value_type>{}) {}
  // With the platform's manifest bundle listing these bundles and their full dependency lists.
  // driveManager: run the manager's update each frame (off when the assets facade runs it).
  BundleWorld(std::initializer_list<Deps::value_type> manifest, bool driveManager = true) {
    if (manifest.size() != 0) WriteManifest(Deps(manifest));
    if (!driveManager) return;
    driver = engine::SceneObject::Create("BundleDriver");
    tp.player().DontDestroyOnLoad(*driver);
    driver->AddComponent<ManagerDriver>();
  }

  TestPlayer tp;
  std::shared_ptr<engine::SceneObject> driver;

  std::filesystem::path PackageFolder() const { return tp.packageDir() / "StreamingAssets" / "main" / "Android"; }
  std::filesystem::path LocalFolder() const { return tp.dataDir() / "main" / "Android"; }

  void WriteManifest(const Deps& deps) { WriteFile(PackageFolder() / "Android", MakeManifestBundle("Android", deps)); }

  // A bundle holding one text asset "id" whose content says where the file was, plus `assets`.
  static std::string TextBundle(const std::string& name, const std::string& id, std::initializer_list<AssetSpec> assets = {}) {
    engine::BundleWriter w(name);
    std::string error;
    w.Add("id", engine::AssetKind::Text, id, error);
    for (const auto& a : assets) w.Add(a.name, a.kind, a.bytes, error);
    std::string out;
    if (!w.Build(out, error)) throw std::runtime_error(error);
    return out;
  }
  static void WriteScrambled(const std::filesystem::path& file, std::string bytes) {
    AssetsManager::AssetBundles::AssetEncrypt::Encrypt(bytes);
    WriteFile(file, bytes);
  }
  void WritePackageBundle(const std::string& name, std::initializer_list<AssetSpec> assets = {}) {
    WriteScrambled(PackageFolder() / name, TextBundle(name, "package:" + name, assets));
  }
  void WriteLocalBundle(const std::string& name, std::initializer_list<AssetSpec> assets = {}) {
    WriteScrambled(LocalFolder() / name, TextBundle(name, "local:" + name, assets));
  }

  // Frames until `done` holds; false when it did not within the budget.
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 200) { return tp.StepUntil(done, maxFrames); }
  // One frame: the manager's update runs inside it.
  void Frame() { tp.Step(); }
};

// Who said what: the id text of a bundle's "id" asset.
inline std::string IdOf(const std::shared_ptr<engine::AssetBundle>& bundle) {
  if (!bundle) return "none";
  auto text = bundle->LoadAsset("id").As<engine::TextAsset>();
  return text ? text->text() : "no id";
}

}  // namespace tests::bundles

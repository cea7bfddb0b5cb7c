// An open bundle: its container, the assets taken out of it so far and the scenes it holds.
//
// A bundle opens synchronously from a file, or asynchronously from bytes in memory: the
// container is read on a worker thread and the bundle is handed over on the main thread when the
// player next steps its asynchronous operations (the frame after the request, waiting for the
// worker if it is still busy, so the frame a bundle becomes ready never depends on thread timing).
// Every open bundle of the running player is listed by GetAllLoadedAssetBundles until it is
// closed; the scene loader finds scenes through that list. Main thread only, except the worker.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/AsyncOperation.h"

namespace engine {

class BundleArchive;
struct BundleEntry;
class AssetBundleCreateRequest;
class AssetBundleRequest;

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
 public:
  // Null (error logged) when the file is missing or is not a readable bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  // A request that ends with the bundle, or with none (error logged) when the bytes are not one.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::string bytes);
  // The open bundles of the running player, in opening order.
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  // Asks to let go of every asset taken out of an open bundle that nothing else holds any more.
  // It happens at the start of the next frame, after this frame's destroys, so objects destroyed
  // now no longer hold theirs; a later LoadAsset reads such an asset anew.
  static void UnloadUnusedAssets();

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  // The name the bundle's index gives it.
  const std::string& name() const { return name_; }
  bool isClosed() const { return archive_ == nullptr; }
  // True when the bundle holds scenes and no other assets.
  bool isStreamedSceneAssetBundle() const;

  bool Contains(const std::string& assetName) const;
  // The names of the assets that LoadAsset hands out (scenes excluded), in index order.
  std::vector<std::string> GetAllAssetNames() const;
  // The names of the scenes the bundle holds, in index order.
  std::vector<std::string> GetAllScenePaths() const;

  // The asset of that name (exact, else ignoring ASCII case). The same handle each time. Null
  // when the bundle has no such asset, when the name is a scene, when the bundle is closed, or
  // (error logged) when the asset's bytes are not an asset of its kind.
  Asset LoadAsset(const std::string& assetName);
  // The same, delivered by a request that is done in the next frame.
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& assetName);

  // Closes the bundle. With unloadAllLoadedObjects the assets taken out of it are dropped (their
  // handles read as absent); without, they stay alive.
  void Unload(bool unloadAllLoadedObjects);

  // The document of one of the bundle's scenes; false (reason in `error`) when it has no such
  // scene or it cannot be read.
  bool ReadScene(const std::string& sceneName, std::string& text, std::string& error) const;

 private:
  friend class AssetBundleCreateRequest;
  explicit AssetBundle(std::unique_ptr<BundleArchive> archive);
  static std::shared_ptr<AssetBundle> Register(std::unique_ptr<BundleArchive> archive);
  Asset Decode(const BundleEntry& entry, std::string bytes);
  void ReleaseUnused();

  std::unique_ptr<BundleArchive> archive_;
  std::string name_;
  std::unordered_map<std::string, Asset> loaded_;  // by the index's asset name
  // Assets that could not be read or decoded: refused again at once, without another try or log.
  std::unordered_set<std::string> failed_;
};

class AssetBundleCreateRequest : public AsyncOperation {
 public:
  ~AssetBundleCreateRequest() override;

  // The bundle once done; null before, and when the bytes were not a bundle.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  float progress() const override;

 private:
  friend class AssetBundle;
  struct Work {
    std::string bytes;
    std::atomic<float> progress{0.0f};
    std::unique_ptr<BundleArchive> archive;
    std::string error;
    void Run();
  };
  AssetBundleCreateRequest() = default;
  bool Step() override;

  std::shared_ptr<Work> work_;
  std::thread worker_;
  std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AsyncOperation {
 public:
  // The asset once done; null before, and when the bundle had none of that name.
  const Asset& asset() const { return asset_; }

 private:
  friend class AssetBundle;
  AssetBundleRequest(std::weak_ptr<AssetBundle> bundle, std::string name)
      : bundle_(std::move(bundle)), name_(std::move(name)) {}
  bool Step() override;

  std::weak_ptr<AssetBundle> bundle_;
  std::string name_;
  Asset asset_;
};

}  // namespace engine

// Opens bundles by name with their dependencies, counts their users, and serves asset requests on
// top of them. A static service polled once per frame (Update, called by the assets facade): at
// most one bundle load completes and at most one asset callback runs per frame.
//
// A bundle's file is looked up first in the local content folder (downloaded content) and then in
// the app package; the platform's manifest bundle (named after the platform folder) is opened
// synchronously and answers every bundle's full dependency list. A request takes one reference on
// the bundle and one on each dependency; UnloadAssetBundle gives them back, dependencies first.
//
// The state is held per player (each test starts from a fresh one). Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AssetsManager/AssetBundles/CallbackMap.h"
#include "engine/assets/Asset.h"

namespace engine {
class AssetBundle;
class AssetBundleManifest;
}  // namespace engine

namespace AssetsManager::AssetBundles {

class LoadedAssetBundle;
class AssetBundleLoader;
class AssetLoader;

class AssetBundleMgr {
 public:
  // (bundle name, bundle or null when it could not be opened)
  using ABCompleteCallback = std::function<void(const std::string&, std::shared_ptr<engine::AssetBundle>)>;
  using ABProgressCallback = std::function<void(float)>;
  // (request key "bundle|asset", asset or null)
  using AssetCompleteCallback = std::function<void(const std::string&, const engine::Asset&)>;

  // The manager's state, in declaration order.
  struct State {
    std::string _baseLoadPath;
    std::string _noUpdateLoadPath;
    std::shared_ptr<engine::AssetBundleManifest> _assetBundleManifest;
    std::unordered_map<std::string, std::shared_ptr<LoadedAssetBundle>> _loadedAssetBundle;
    std::unordered_map<std::string, std::vector<std::string>> _dependsAssetBundle;
    std::vector<std::shared_ptr<AssetBundleLoader>> _loadingAssetBundle;
    std::vector<std::shared_ptr<AssetLoader>> _loadingAssets;
    CallbackMap<std::deque<AssetCompleteCallback>> _onCompleteCallbacks;
    CallbackMap<std::vector<ABCompleteCallback>> _onABCompleteCallbacks;
    CallbackMap<std::vector<ABProgressCallback>> _onABProgressCallbacks;
    bool LoadAssetBundleInEditor = false;
  };
  static State& state();

  static constexpr const char* kManifestAssetName = "AssetBundleManifest";

  // Development switch: read bundles from the package's build output folder ("AssetBundles").
  static bool& LoadAssetBundleInEditor() { return state().LoadAssetBundleInEditor; }

  // Sets the load paths and opens the platform's manifest bundle.
  static void Initialize();
  static void Initialize(const std::string& manifestAssetBundleName);
  static void SetLocalLoadPath(const std::string& path);

  static void LoadAssetBundle(const std::string& assetBundleName, bool isLoadingAssetBundleManifest);
  // Requests the bundle; onComplete runs now when it is already open with all its dependencies,
  // else when it has been opened (or failed). onProgress is kept only with an onComplete.
  static void LoadAssetBundle(const std::string& assetBundleName, ABCompleteCallback onComplete,
                              ABProgressCallback onProgress);
  static void UnloadAssetBundle(const std::string& assetBundleName);

  static std::shared_ptr<LoadedAssetBundle> GetLoadedAssetBundle(const std::string& assetBundleName);
  static bool IsLoadedAssetBundle(const std::string& assetBundleName);
  static bool IsLoadingAssetBundle(const std::string& assetBundleName);
  static std::shared_ptr<AssetBundleLoader> GetLoadingAssetBundle(const std::string& assetBundleName);
  static std::vector<std::shared_ptr<AssetBundleLoader>> GetLoadingAssetBundleIncludeDependencies(
      const std::string& assetBundleName);
  static float GetProgressOfAB(const std::string& abName);

  static std::vector<ABCompleteCallback>* GetLoadABCallbacks(const std::string& name);
  static void AddLoadABCallback(const std::string& name, ABCompleteCallback callback);
  static std::vector<ABProgressCallback>* GetLoadABProgressCallbacks(const std::string& name);
  static void AddLoadABProgressCallback(const std::string& name, ABProgressCallback callback);

  // The per-frame update: bundle loads, then starting asset loads, then one asset delivery.
  static void Update();

  // Asset requests: one reference on the bundle and its dependencies; onComplete receives the
  // request key and the asset (null when the bundle has none of that name or failed to open).
  static void LoadAssetAsync(const std::string& assetBundleName, const std::string& assetName,
                             AssetCompleteCallback onComplete);
  static std::deque<AssetCompleteCallback>* GetLoadAssetCallbacks(const std::string& assetBundleName,
                                                                  const std::string& assetName);
  static void AddLoadAssetCallback(const std::string& assetBundleName, const std::string& assetName,
                                   AssetCompleteCallback callback);

  // "bundle|asset".
  static std::string RequestKey(const std::string& assetBundleName, const std::string& assetName);
  // The file a bundle is read from: the local folder's copy when there is one, else the package's.
  static std::string GetAssetBundlePath(const std::string& assetBundleName);

 private:
  static void LoadAssetBundleInternal(const std::string& name, bool isLoadingAssetBundleManifest);
  static void LoadDependencies(const std::string& name);
  static void UnloadAssetBundleInternal(const std::string& name);
  static bool IsLoadedAssetBundle(const std::string& name, std::vector<std::string>& path);
  static bool UpdateBundleLoads();
  static void CompleteLoader(size_t index);
  static void ServeWaitingBundleCallbacks();
  static void CallBundleCallbacks(const std::string& name, std::vector<ABCompleteCallback> callbacks,
                                  const std::shared_ptr<engine::AssetBundle>& bundle);
  static void StartAssetLoads();
  static void DeliverAsset();
};

}  // namespace AssetsManager::AssetBundles

// The assets facade: the single entry point through which scripts and the UI reach content. A
// long-lived component on the start-up object. It starts the content update (or skips it),
// re-raises the update's three events, initialises the bundle manager once the content is
// current, drives the update or the bundle manager once per frame, and offers asynchronous loads
// of one asset, a group of assets, groups from several bundles and a scene, with an optional
// release of the bundle afterwards; plus synchronous loads of built-in resources.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/UpdateEnums.h"
#include "engine/assets/Asset.h"
#include "engine/assets/SceneLoader.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace engine {
class ObjectTemplate;
class AnimationClip;
class Texture2D;
}  // namespace engine

namespace AssetsManager {

class AssetsMgr : public engine::Component {
  QM_COMPONENT(AssetsMgr)

 public:
  using ModuleList = AssetsUpdate::AssetsUpdateMgr::ModuleList;
  // (request key "bundle|asset", asset or null)
  using AssetCallback = std::function<void(const std::string&, const engine::Asset&)>;
  // asset name -> asset
  using AssetMap = std::map<std::string, engine::Asset>;
  using AssetsCallback = std::function<void(const AssetMap&)>;
  // bundle name -> asset name -> asset
  using MultiAssetMap = std::map<std::string, AssetMap>;
  using MultiAssetsCallback = std::function<void(const MultiAssetMap&)>;

  // The bundle manager has been initialised by this component.
  bool _assetBundleInitComplete = false;
  // The last Startup asked for a content update.
  bool _needUpdateAsset = false;

  engine::Event<AssetsUpdate::EUpdateType, bool, const ModuleList*> onCheckUpdateInfo;
  // (task, result, progress, downloadSpeed, msg)
  engine::Event<const std::string&, AssetsUpdate::EUpdateResult, float, float, const std::string&> onProcess;
  engine::Event<AssetsUpdate::ECompleteResult> onCompleted;

  // The current instance (the newest component); null when there is none.
  static AssetsMgr* Instance();

  // Starts the content update (the default task link) when needUpdateAsset is set; otherwise
  // initialises the bundle manager now. The two editor flags are accepted and not used.
  void Startup(bool needUpdateAsset, bool isSimulateAssetBundleInEditor = false, bool isLoadAssetBundleInEditor = false);
  bool IsInitComplete() const;
  void UpdateComplete();

  // Built-in resources: "UIPrefab/{0}", "UIAnimation/{0}", "Prefab/{0}" (scripts: LoadPrefab) and
  // "Image/{0}". Null when there is none of that name.
  std::shared_ptr<engine::ObjectTemplate> LoadUI(const std::string& name);
  std::shared_ptr<engine::AnimationClip> LoadUIAnimation(const std::string& name);
  std::shared_ptr<engine::ObjectTemplate> LoadTemplate(const std::string& name);
  std::shared_ptr<engine::Texture2D> LoadImage(const std::string& name);

  // One asset. onComplete must be set; with unloadAssetBundle the bundle is released once after it.
  void LoadAssetAsync(const std::string& assetBundleName, const std::string& assetName, AssetCallback onComplete,
                      bool unloadAssetBundle);
  // Several distinct assets of one bundle; onComplete once, after the last. With unloadAssetBundle
  // the bundle is released once per asset request after that.
  void LoadAssetsAsync(const std::string& assetBundleName, const std::vector<std::string>& assetNames,
                       AssetsCallback onComplete, bool unloadAssetBundle);
  // Several bundles; onComplete once, after the last bundle's group.
  void LoadAssetsInMultiABAsync(const std::map<std::string, std::vector<std::string>>& abAssetNames,
                                MultiAssetsCallback onComplete, bool unloadAssetBundle);
  // A scene stored in a bundle. onProgress receives the mean of the bundle's and the scene's
  // progress; onComplete runs once the scene is loaded (also when it could not be).
  void LoadSceneAsync(const std::string& assetBundleName, const std::string& sceneName, engine::LoadSceneMode lsm,
                      std::function<void()> onComplete, bool unloadAssetBundle, std::function<void(float)> onProgress);

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct SceneLoad;
  void InitAssetBundle();
  void OnCheckUpdateInfo(AssetsUpdate::EUpdateType updateType, bool hasUpdate, const ModuleList* updateInfo);
  void OnProcess(const std::string& task, AssetsUpdate::EUpdateResult result, float progress, float downloadSpeed,
                 const std::string& msg);
  void OnCompleted(AssetsUpdate::ECompleteResult cr);
  engine::Coroutine LoadSceneStep(std::shared_ptr<SceneLoad> load);
  static void ReportSceneProgress(const SceneLoad& load);

  uint64_t checkUpdateInfoToken_ = 0;
  uint64_t processToken_ = 0;
  uint64_t completedToken_ = 0;
};

}  // namespace AssetsManager

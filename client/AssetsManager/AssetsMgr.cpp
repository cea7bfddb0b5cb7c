/*
 * Fronts the bundle manager and the asset updater for the rest of the program, as one component
 * registered per player. Startup either starts the update or opens the bundle manager at once; a
 * successful update opens it later, before subscribers are told. The per-frame Update steps the
 * updater until both are ready, then the bundle manager, which delivers the asynchronous requests.
 * Group and scene loads keep their progress in shared records held by the callbacks, so they
 * outlive the call that made them. Built-in resources bypass bundles and are read synchronously
 * from the player.
 */
#include "AssetsManager/AssetsMgr.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "engine/assets/BuiltInTemplates.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Texture.h"
#include "engine/core/Coroutine.h"
#include "engine/core/Player.h"

namespace AssetsManager {
namespace {

using AssetBundles::AssetBundleMgr;
using AssetsUpdate::AssetsUpdateMgr;
using AssetsUpdate::ECompleteResult;
using AssetsUpdate::EUpdateResult;

// Lives in the player's state, so each player has its own registered instance.
struct Registration {
  engine::Ref<AssetsMgr> instance;
};
Registration& Slot() { return engine::Player::Current().state().Get<Registration>(); }

const char* ResultName(EUpdateResult r) {
  switch (r) {
    case EUpdateResult::Success: return "Success";
    case EUpdateResult::Processing: return "Processing";
    case EUpdateResult::Failed: return "Failed";
  }
  return "Unknown";
}

}  // namespace

// State of one scene load, shared by the bundle callbacks and the coroutine. Each side writes its
// own progress value, from 0 to 1, and ReportSceneProgress combines them.
struct AssetsMgr::SceneLoad {
  std::string assetBundleName;
  std::string sceneName;
  engine::LoadSceneMode mode;
  std::function<void()> onComplete;
  bool unloadAssetBundle;
  std::function<void(float)> onProgress;
  float curABLoadProgress = 0;
  float curSceneLoadProgress = 0;
};

// Null when no player is current or no component is registered, so callers must check the result.
AssetsMgr* AssetsMgr::Instance() {
  engine::Player* player = engine::Player::TryCurrent();
  return player ? Slot().instance.get() : nullptr;
}

// ---- Lifecycle ----

void AssetsMgr::Awake() {
  auto& slot = Slot();
  // A newer component replaces the earlier one. The earlier one goes before this one takes the
  // slot and subscribes, because OnDestroy shuts down the update link that both share.
  if (AssetsMgr* earlier = slot.instance.get(); earlier && earlier != this) {
    player().DestroyImmediate(earlier);
    engine::Log::Error("Don't exist multiple AssetsMgr!");
  }
  slot.instance = engine::Ref<AssetsMgr>(this);
  _assetBundleInitComplete = false;
  auto& link = AssetsUpdateMgr::Instance();
  // The handlers capture this, so the tokens are kept for OnDestroy to remove them; a handler left
  // behind would call into a destroyed component.
  checkUpdateInfoToken_ = link.onCheckUpdateInfo.Add(
      [this](AssetsUpdate::EUpdateType t, bool has, const ModuleList* info) { OnCheckUpdateInfo(t, has, info); });
  processToken_ = link.onProcess.Add(
      [this](const std::string& task, EUpdateResult r, float p, float speed, const std::string& msg) {
        OnProcess(task, r, p, speed, msg);
      });
  completedToken_ = link.onCompleted.Add([this](ECompleteResult cr) { OnCompleted(cr); });
}

void AssetsMgr::OnDestroy() {
  _assetBundleInitComplete = false;
  auto& link = AssetsUpdateMgr::Instance();
  link.UnInit();
  link.onCheckUpdateInfo.Remove(checkUpdateInfoToken_);
  link.onProcess.Remove(processToken_);
  link.onCompleted.Remove(completedToken_);
  auto& slot = Slot();
  // The slot is cleared when it holds this component or a dead reference. If another live instance
  // is registered, it stays.
  if (slot.instance.get() == this || !slot.instance) slot.instance.reset();
}

void AssetsMgr::Update() {
  // Only one of the two managers is stepped in a frame. Without a requested update, nothing is
  // stepped until the bundle manager is open.
  if (IsInitComplete())
    AssetBundleMgr::Update();
  else if (_needUpdateAsset)
    AssetsUpdateMgr::Instance().Update();
}

// ---- Start-up and the update's events ----

void AssetsMgr::Startup(bool needUpdateAsset, bool /*isSimulateAssetBundleInEditor*/, bool /*isLoadAssetBundleInEditor*/) {
  // Stored first because Update and IsInitComplete both read it to decide whether the updater
  // matters. Without an update, the bundle manager is initialized before this call returns.
  _needUpdateAsset = needUpdateAsset;
  if (needUpdateAsset)
    AssetsUpdateMgr::Instance().StartupDefaultTaskLink();
  else
    InitAssetBundle();
}

bool AssetsMgr::IsInitComplete() const {
  if (!_assetBundleInitComplete) return false;
  // With an update requested, an open bundle manager is not enough: the updater must also report
  // completion, and until then Update keeps stepping it.
  return !_needUpdateAsset || AssetsUpdateMgr::Instance().assetUpdateComplete();
}

void AssetsMgr::UpdateComplete() { InitAssetBundle(); }

void AssetsMgr::InitAssetBundle() {
  // Both UpdateComplete and a successful OnCompleted lead here, so a repeated call must do
  // nothing.
  if (_assetBundleInitComplete) return;
  engine::Log::Info("开始初始化AssetBundleManager");
  const double start = player().time().realtimeSinceStartup();
  AssetBundleMgr::Initialize();
  _assetBundleInitComplete = true;
  engine::Log::Info("初始化AssetBundleManager结束,用时：{0}", static_cast<float>(player().time().realtimeSinceStartup() - start));
}

void AssetsMgr::OnCheckUpdateInfo(AssetsUpdate::EUpdateType updateType, bool hasUpdate, const ModuleList* updateInfo) {
  onCheckUpdateInfo.Invoke(updateType, hasUpdate, updateInfo);
}

void AssetsMgr::OnProcess(const std::string& task, EUpdateResult result, float progress, float downloadSpeed,
                          const std::string& msg) {
  engine::Log::Info("Task:{0}, UpdateResult:{1}, Progress:{2}, Msg:{3}", task, ResultName(result), progress, msg);
  onProcess.Invoke(task, result, progress, downloadSpeed, msg);
}

void AssetsMgr::OnCompleted(ECompleteResult cr) {
  // Subscribers that hear of success find the bundle manager ready.
  if (cr == ECompleteResult::Success) InitAssetBundle();
  // Other results are passed on too, but without opening the bundle manager.
  onCompleted.Invoke(cr);
}

// ---- Built-in resources ----

std::shared_ptr<engine::ObjectTemplate> AssetsMgr::LoadUI(const std::string& name) {
  return engine::BuiltInTemplates::Load(player(), engine::Format("UIPrefab/{0}", name));
}

std::shared_ptr<engine::ObjectTemplate> AssetsMgr::LoadTemplate(const std::string& name) {
  return engine::BuiltInTemplates::Load(player(), engine::Format("Prefab/{0}", name));
}

// Null has two causes: a missing resource returns silently, while one that cannot be decoded is
// logged with its path.
std::shared_ptr<engine::AnimationClip> AssetsMgr::LoadUIAnimation(const std::string& name) {
  const std::string path = engine::Format("UIAnimation/{0}", name);
  auto text = player().resources().LoadText(path);
  if (!text) return nullptr;
  std::string error;
  auto clip = engine::AnimationClip::Decode(name, *text, error);
  if (!clip) engine::Log::Error("The animation clip {0} cannot be read: {1}", path, error);
  return clip;
}

std::shared_ptr<engine::Texture2D> AssetsMgr::LoadImage(const std::string& name) {
  const std::string path = engine::Format("Image/{0}", name);
  auto bytes = player().resources().LoadText(path);
  if (!bytes) return nullptr;
  std::string error;
  // The bytes are moved into the decoder, so they must not be used after this line.
  auto texture = engine::Texture2D::Decode(name, std::move(*bytes), error);
  if (!texture) engine::Log::Error("The image {0} cannot be read: {1}", path, error);
  return texture;
}

// ---- Asynchronous loads ----

void AssetsMgr::LoadAssetAsync(const std::string& assetBundleName, const std::string& assetName,
                               AssetCallback onComplete, bool unloadAssetBundle) {
  AssetBundleMgr::LoadAssetAsync(
      assetBundleName, assetName,
      [onComplete = std::move(onComplete), unloadAssetBundle, assetBundleName](const std::string& key,
                                                                               const engine::Asset& asset) {
        onComplete(key, asset);  // an empty onComplete throws here; the delivery logs it
        // Gives back the reference the request took. It comes after the callback, so the bundle is
        // still held while the callback works with the asset.
        if (unloadAssetBundle) AssetBundleMgr::UnloadAssetBundle(assetBundleName);
      });
}

// Collects the assets of one bundle and calls back once, when the last has arrived. The names must
// be distinct and at least one; an empty list makes no request and so no callback.
void AssetsMgr::LoadAssetsAsync(const std::string& assetBundleName, const std::vector<std::string>& assetNames,
                                AssetsCallback onComplete, bool unloadAssetBundle) {
  struct Group {
    std::vector<std::string> missing;
    AssetMap result;
    AssetsCallback onComplete;
  };
  auto group = std::make_shared<Group>(Group{assetNames, {}, std::move(onComplete)});
  // Counted now because the missing list is empty by the time of the release: three names take
  // three references and need three unloads.
  const size_t requests = assetNames.size();
  for (const std::string& name : assetNames) {
    AssetBundleMgr::LoadAssetAsync(
        assetBundleName, name,
        [group, name, assetBundleName, unloadAssetBundle, requests](const std::string&, const engine::Asset& asset) {
          // For names A and B, A's delivery leaves B missing and returns below; B's empties the
          // list and runs the callback. A null asset counts as delivered and is stored as null.
          if (auto it = std::find(group->missing.begin(), group->missing.end(), name); it != group->missing.end())
            group->missing.erase(it);
          if (!group->result.emplace(name, asset).second)
            throw std::invalid_argument("An item with the same key has already been added. Key: " + name);
          if (!group->missing.empty()) return;
          group->onComplete(group->result);
          // Each asset request took a reference; all of them are given back.
          if (unloadAssetBundle)
            for (size_t i = 0; i < requests; ++i) AssetBundleMgr::UnloadAssetBundle(assetBundleName);
        });
  }
}

// Runs one group load per bundle and calls back when every group has reported. Each bundle needs
// at least one asset name, since an empty group never reports.
void AssetsMgr::LoadAssetsInMultiABAsync(const std::map<std::string, std::vector<std::string>>& abAssetNames,
                                         MultiAssetsCallback onComplete, bool unloadAssetBundle) {
  struct Multi {
    std::vector<std::string> missing;
    MultiAssetMap result;
    MultiAssetsCallback onComplete;
  };
  auto multi = std::make_shared<Multi>();
  multi->onComplete = std::move(onComplete);
  // The list is filled before the first request, so no group can find it empty while other bundles
  // are still to be requested.
  for (const auto& [bundle, names] : abAssetNames) multi->missing.push_back(bundle);
  for (const auto& [bundle, names] : abAssetNames) {
    LoadAssetsAsync(
        bundle, names,
        [multi, bundle = bundle](const AssetMap& assets) {
          if (auto it = std::find(multi->missing.begin(), multi->missing.end(), bundle); it != multi->missing.end())
            multi->missing.erase(it);
          multi->result[bundle] = assets;
          if (multi->missing.empty()) multi->onComplete(multi->result);
        },
        unloadAssetBundle);
  }
}

void AssetsMgr::LoadSceneAsync(const std::string& assetBundleName, const std::string& sceneName,
                               engine::LoadSceneMode lsm, std::function<void()> onComplete, bool unloadAssetBundle,
                               std::function<void(float)> onProgress) {
  auto load = std::make_shared<SceneLoad>(
      SceneLoad{assetBundleName, sceneName, lsm, std::move(onComplete), unloadAssetBundle, std::move(onProgress)});
  // The bundle may open many frames later, when this component could be gone. The reference then
  // yields null and the scene step is not started.
  engine::Ref<AssetsMgr> self(this);
  AssetBundleMgr::LoadAssetBundle(
      assetBundleName,
      [self, load](const std::string&, const std::shared_ptr<engine::AssetBundle>&) {
        // Whether or not the bundle opened, the scene step runs (it finds no scene without it).
        if (AssetsMgr* mgr = self.get()) mgr->StartCoroutine(mgr->LoadSceneStep(load));
      },
      [load](float p) {
        load->curABLoadProgress = p;
        ReportSceneProgress(*load);
      });
}

// Takes the record by value so that the coroutine's own copy keeps it alive across the waits.
engine::Coroutine AssetsMgr::LoadSceneStep(std::shared_ptr<SceneLoad> load) {
  auto op = engine::SceneLoader::LoadSceneAsync(load->sceneName, load->mode);
  // A null operation skips the loop, and the completion callback and the unload below still run.
  while (op && !op->isDone()) {
    engine::Log::Info("loading scene, progress: " + engine::Format("{0}", op->progress()));
    co_await engine::WaitForSeconds{0.1f};
    // Read again after the wait, so a scene that finished meanwhile is still reported once before
    // the loop ends.
    load->curSceneLoadProgress = op->progress();
    ReportSceneProgress(*load);
  }
  if (load->onComplete) load->onComplete();
  // Pairs with the reference LoadSceneAsync took through LoadAssetBundle, and waits until the
  // scene has loaded from the bundle.
  if (load->unloadAssetBundle) AssetBundleMgr::UnloadAssetBundle(load->assetBundleName);
}

void AssetsMgr::ReportSceneProgress(const SceneLoad& load) {
  if (!load.onProgress) return;
  engine::Log::Info("===___加载场景进度：totalProgress:{0}, curABLoadProgress:{1}, curSceneLoadProgress:{2}", 2,
                    load.curABLoadProgress, load.curSceneLoadProgress);
  // Each half weighs the same: a fully loaded bundle (1.0) and a half-loaded scene (0.5) report
  // 0.75.
  load.onProgress((load.curABLoadProgress + load.curSceneLoadProgress) / 2.0f);
}

}  // namespace AssetsManager

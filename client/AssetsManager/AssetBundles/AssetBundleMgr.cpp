/*
 * Turns requests for bundles and assets into loaders, then finishes them a little each frame.
 * Bundle requests add references to records in _loadedAssetBundle or queue loaders in
 * _loadingAssetBundle, and callbacks wait in maps keyed by bundle name or by "bundle|asset".
 * Update moves finished loaders into the records, starts asset loaders for waiting keys whose
 * bundles are complete, and delivers a result. The manifest must be open before other bundles are
 * requested, since it supplies the dependency lists. Callbacks may re-enter the manager, so the
 * code copies or looks up state again around each call.
 */
#include "AssetsManager/AssetBundles/AssetBundleMgr.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "AssetsManager/AssetBundles/AssetBundleLoader.h"
#include "AssetsManager/AssetBundles/AssetLoader.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/core/Player.h"

namespace AssetsManager::AssetBundles {
namespace {

// Rethrowing is the way to reach the message inside an exception_ptr. The pointer must not be
// null; the callers pass std::current_exception() from within a catch block. Exceptions not
// derived from std::exception get a fixed text.
const char* What(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// The package's streaming assets as a file path (on Android the folder is reported as a URI).
std::string StreamingAssetsFolder() {
  std::string path = Utility::GetAssetsPath();
  constexpr std::string_view kFile = "file://";
  if (path.compare(0, kFile.size(), kFile) == 0) path.erase(0, kFile.size());
  return path;
}

}  // namespace

AssetBundleMgr::State& AssetBundleMgr::state() { return engine::Player::Current().state().Get<State>(); }

std::string AssetBundleMgr::RequestKey(const std::string& assetBundleName, const std::string& assetName) {
  // The bar is the separator StartAssetLoads splits on, so neither name may contain one.
  return assetBundleName + "|" + assetName;
}

// ---- Initialisation and paths ----

void AssetBundleMgr::Initialize() {
  auto& s = state();
  auto& app = engine::Player::Current().application();
  const std::string platform = Utility::GetPlatformName();
  if (s.LoadAssetBundleInEditor)
    s._baseLoadPath = Utility::Combine(app.dataPath(), "../AssetBundles/", platform);
  else
    s._baseLoadPath = Utility::Combine(Utility::GetLocalRootPath(), "main", platform);
  // The package's copies: "main" and the platform folder inside its streaming assets.
  s._noUpdateLoadPath = Utility::Combine(StreamingAssetsFolder(), "main", platform);
  // Must follow the path assignments: opening the manifest resolves its file through both folders.
  // The manifest bundle carries the platform's name.
  Initialize(platform);
}

void AssetBundleMgr::Initialize(const std::string& manifestAssetBundleName) {
  LoadAssetBundle(manifestAssetBundleName, true);
}

void AssetBundleMgr::SetLocalLoadPath(const std::string& path) { state()._baseLoadPath = path; }

std::string AssetBundleMgr::GetAssetBundlePath(const std::string& assetBundleName) {
  auto& s = state();
  const std::string local = Utility::Combine(s._baseLoadPath, assetBundleName);
  // With the error_code overload a failed check does not throw; it counts as no local copy and the
  // package path is returned, whether or not a file exists there. The check runs on each call, so
  // a file downloaded later is found by the next open.
  std::error_code ec;
  if (std::filesystem::is_regular_file(local, ec)) return local;
  return Utility::Combine(s._noUpdateLoadPath, assetBundleName);
}

// ---- Requests ----

void AssetBundleMgr::LoadAssetBundle(const std::string& assetBundleName, bool isLoadingAssetBundleManifest) {
  // The manifest request is exempt because it is the one that fills _assetBundleManifest.
  if (!isLoadingAssetBundleManifest && !state()._assetBundleManifest) {
    engine::Log::Error("Please initialize AssetBundleManifest by calling AssetBundleMgr.Initialize()");
    return;
  }
  LoadAssetBundleInternal(assetBundleName, isLoadingAssetBundleManifest);
  // The bundle itself is queued ahead of its dependencies, so its own file can finish while they
  // are still loading. The manifest has no dependencies to look up.
  if (!isLoadingAssetBundleManifest) LoadDependencies(assetBundleName);
}

void AssetBundleMgr::LoadAssetBundle(const std::string& assetBundleName, ABCompleteCallback onComplete,
                                     ABProgressCallback onProgress) {
  // References are taken before the callbacks are considered, so a call without onComplete still
  // needs its matching UnloadAssetBundle.
  LoadAssetBundle(assetBundleName, false);
  if (!onComplete) return;
  if (IsLoadedAssetBundle(assetBundleName)) {
    auto& s = state();
    auto it = s._loadedAssetBundle.find(assetBundleName);
    // The platform's name counts as loaded by the manifest object alone, so its record may be
    // absent here; the callback then gets null.
    std::shared_ptr<engine::AssetBundle> bundle = it != s._loadedAssetBundle.end() ? it->second->assetBundle : nullptr;
    onComplete(assetBundleName, bundle);
    return;
  }
  AddLoadABCallback(assetBundleName, std::move(onComplete));
  if (onProgress) AddLoadABProgressCallback(assetBundleName, std::move(onProgress));
}

void AssetBundleMgr::LoadDependencies(const std::string& name) {
  auto& s = state();
  if (!s._assetBundleManifest) {
    engine::Log::Info("Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()");
    return;
  }
  const std::vector<std::string> deps = s._assetBundleManifest->GetAllDependencies(name);
  if (deps.empty()) return;
  s._dependsAssetBundle.try_emplace(name, deps);  // a recorded list is never replaced
  // The manifest's list already includes indirect dependencies, so each entry goes to the internal
  // load, which does not look up dependencies again.
  for (const auto& dep : deps) LoadAssetBundleInternal(dep, false);
}

// Ensures one load per name: an open bundle gains a reference, a loading one gains it on the
// record its loader will publish, and otherwise a new load starts.
void AssetBundleMgr::LoadAssetBundleInternal(const std::string& name, bool isLoadingAssetBundleManifest) {
  auto& s = state();
  if (auto it = s._loadedAssetBundle.find(name); it != s._loadedAssetBundle.end()) {
    it->second->Retain();
    return;
  }
  if (auto loader = GetLoadingAssetBundle(name)) {
    // A loader refused for an empty name or path has no record to count on.
    if (loader->LoadedAB) loader->LoadedAB->Retain();
    return;
  }
  const std::string path = GetAssetBundlePath(name);
  if (isLoadingAssetBundleManifest) {
    // Read as stored: the manifest bundle is not scrambled.
    std::shared_ptr<engine::AssetBundle> bundle;
    // A name that is not a plain relative path is never opened; bundle stays null and the failure
    // is logged below.
    if (Utility::IsSafeRelativePath(name)) bundle = engine::AssetBundle::LoadFromFile(path);
    if (!bundle) {
      engine::Log::Error("loading {0} is failed in {1}", name, path);
      return;
    }
    s._loadedAssetBundle[name] = std::make_shared<LoadedAssetBundle>(name, bundle);
    if (auto manifest = bundle->LoadAsset(kManifestAssetName).As<engine::AssetBundleManifest>())
      s._assetBundleManifest = std::move(manifest);
    else
      engine::Log::Error("loading AssetBundleManifestis failed!");
    return;
  }
  // The loader's constructor has already started the read; UpdateBundleLoads polls it from here
  // on.
  s._loadingAssetBundle.push_back(std::make_shared<AssetBundleLoader>(name, path));
}

// ---- Releasing ----

void AssetBundleMgr::UnloadAssetBundle(const std::string& assetBundleName) {
  auto& s = state();
  if (auto it = s._dependsAssetBundle.find(assetBundleName); it != s._dependsAssetBundle.end()) {
    const std::vector<std::string> deps = it->second;  // releasing may drop the list
    // Mirrors a request: one reference back on each recorded dependency, then one on the bundle
    // itself.
    for (const auto& dep : deps) UnloadAssetBundleInternal(dep);
  }
  UnloadAssetBundleInternal(assetBundleName);
}

void AssetBundleMgr::UnloadAssetBundleInternal(const std::string& name) {
  auto& s = state();
  auto it = s._loadedAssetBundle.find(name);
  if (it == s._loadedAssetBundle.end()) return;
  // Keeps the record alive past its removal from the map.
  const std::shared_ptr<LoadedAssetBundle> record = it->second;
  // While Release returns false the record and its dependency list stay in place.
  if (!record->Release()) return;
  s._loadedAssetBundle.erase(name);
  // The next request for this name records its list from the manifest again.
  s._dependsAssetBundle.erase(name);
  engine::Log::Info(name + " has been unloaded successfully");
}

// ---- Queries ----

std::shared_ptr<LoadedAssetBundle> AssetBundleMgr::GetLoadedAssetBundle(const std::string& assetBundleName) {
  auto& s = state();
  auto it = s._loadedAssetBundle.find(assetBundleName);
  if (it == s._loadedAssetBundle.end()) return nullptr;
  if (auto deps = s._dependsAssetBundle.find(assetBundleName); deps != s._dependsAssetBundle.end()) {
    for (const auto& dep : deps->second)
      if (!s._loadedAssetBundle.count(dep)) return nullptr;
  }
  return it->second;
}

bool AssetBundleMgr::IsLoadedAssetBundle(const std::string& assetBundleName) {
  // The manifest bundle is judged by the manifest object, since a bundle without that asset would
  // be of no use here.
  if (assetBundleName == Utility::GetPlatformName()) return state()._assetBundleManifest != nullptr;
  std::vector<std::string> path;
  return IsLoadedAssetBundle(assetBundleName, path);
}

// Follows dependency lists recursively, with path holding the names on the current branch. For A
// needing B and B needing A: A is pushed, B is checked, B skips A because it is on the path, and
// both count as loaded.
bool AssetBundleMgr::IsLoadedAssetBundle(const std::string& name, std::vector<std::string>& path) {
  auto& s = state();
  if (!s._loadedAssetBundle.count(name)) return false;
  auto deps = s._dependsAssetBundle.find(name);
  if (deps == s._dependsAssetBundle.end()) return true;
  // Manifests may list dependency cycles; a bundle already being checked further up counts as
  // loaded here (its own record was found there).
  path.push_back(name);
  bool loaded = true;
  for (const auto& dep : deps->second) {
    if (std::find(path.begin(), path.end(), dep) != path.end()) continue;
    if (!IsLoadedAssetBundle(dep, path)) {
      loaded = false;
      break;
    }
  }
  // Removed on either outcome, so that sibling branches still check this bundle for themselves.
  path.pop_back();
  return loaded;
}

bool AssetBundleMgr::IsLoadingAssetBundle(const std::string& assetBundleName) {
  return GetLoadingAssetBundle(assetBundleName) != nullptr;
}

std::shared_ptr<AssetBundleLoader> AssetBundleMgr::GetLoadingAssetBundle(const std::string& assetBundleName) {
  for (const auto& loader : state()._loadingAssetBundle)
    if (loader->Name() == assetBundleName) return loader;
  return nullptr;
}

std::vector<std::shared_ptr<AssetBundleLoader>> AssetBundleMgr::GetLoadingAssetBundleIncludeDependencies(
    const std::string& assetBundleName) {
  auto& s = state();
  std::vector<std::string> names{assetBundleName};
  if (auto deps = s._dependsAssetBundle.find(assetBundleName); deps != s._dependsAssetBundle.end())
    names.insert(names.end(), deps->second.begin(), deps->second.end());
  std::vector<std::shared_ptr<AssetBundleLoader>> out;
  for (const auto& name : names)
    for (const auto& loader : s._loadingAssetBundle)
      if (loader->Name() == name) out.push_back(loader);
  return out;
}

// The mean over loaders still in the list. A finished bundle stops counting once its loader
// leaves: loaders at 1.0 and 0.2 give 0.6, then 0.2 after the first is removed, so the value can
// fall.
float AssetBundleMgr::GetProgressOfAB(const std::string& abName) {
  const auto loaders = GetLoadingAssetBundleIncludeDependencies(abName);
  if (loaders.empty()) {
    engine::Log::Error("没有获取到AB加载器。{0}", abName);
    return 0.0f;
  }
  float sum = 0;
  for (const auto& loader : loaders) sum += loader->GetProcess();
  return sum / static_cast<float>(loaders.size());
}

std::vector<AssetBundleMgr::ABCompleteCallback>* AssetBundleMgr::GetLoadABCallbacks(const std::string& name) {
  return state()._onABCompleteCallbacks.Find(name);
}

void AssetBundleMgr::AddLoadABCallback(const std::string& name, ABCompleteCallback callback) {
  state()._onABCompleteCallbacks.GetOrAdd(name).push_back(std::move(callback));
}

std::vector<AssetBundleMgr::ABProgressCallback>* AssetBundleMgr::GetLoadABProgressCallbacks(const std::string& name) {
  return state()._onABProgressCallbacks.Find(name);
}

void AssetBundleMgr::AddLoadABProgressCallback(const std::string& name, ABProgressCallback callback) {
  state()._onABProgressCallbacks.GetOrAdd(name).push_back(std::move(callback));
}

// ---- Asset requests ----

void AssetBundleMgr::LoadAssetAsync(const std::string& assetBundleName, const std::string& assetName,
                                    AssetCompleteCallback onComplete) {
  engine::Log::Info("Loading " + assetName + " from " + assetBundleName + " bundle");
  // No bundle callback is needed: the references are taken here, and the asset callback waits
  // under its key until StartAssetLoads finds the bundle complete. Without onComplete no asset
  // load is started, but the references remain.
  LoadAssetBundle(assetBundleName, nullptr, nullptr);
  if (onComplete) AddLoadAssetCallback(assetBundleName, assetName, std::move(onComplete));
}

std::deque<AssetBundleMgr::AssetCompleteCallback>* AssetBundleMgr::GetLoadAssetCallbacks(
    const std::string& assetBundleName, const std::string& assetName) {
  return state()._onCompleteCallbacks.Find(RequestKey(assetBundleName, assetName));
}

void AssetBundleMgr::AddLoadAssetCallback(const std::string& assetBundleName, const std::string& assetName,
                                          AssetCompleteCallback callback) {
  state()._onCompleteCallbacks.GetOrAdd(RequestKey(assetBundleName, assetName)).push_back(std::move(callback));
}

// ---- The per-frame update ----

void AssetBundleMgr::Update() {
  // The order lets a bundle that completes in this frame have its asset loads started, and polled,
  // in the same frame.
  UpdateBundleLoads();
  StartAssetLoads();
  DeliverAsset();
}

namespace {

// The in-flight loaders by name, for the progress of every loading bundle in one frame (each
// needs the loaders of its dependencies): built on first use, extended as callbacks append
// loaders. Loaders only leave the list after this pass has ended.
class LoaderIndex {
 public:
  // Keeps a reference to the live list, not a copy, so loaders appended by callbacks are seen by
  // later calls. The list must outlive the index.
  explicit LoaderIndex(const std::vector<std::shared_ptr<AssetBundleLoader>>& loaders) : loaders_(loaders) {}

  // GetProgressOfAB without scanning the list once per name.
  float ProgressOf(const std::string& name, const std::vector<std::string>* deps) {
    // Resumes where the last call stopped, so each loader is indexed once per pass. emplace leaves
    // an existing entry alone when a name repeats.
    for (; indexed_ < loaders_.size(); ++indexed_) byName_.emplace(loaders_[indexed_]->Name(), loaders_[indexed_].get());
    float sum = 0;
    int count = 0;
    auto add = [&](const std::string& n) {
      if (auto it = byName_.find(n); it != byName_.end()) {
        sum += it->second->GetProcess();
        ++count;
      }
    };
    add(name);
    if (deps)
      for (const auto& d : *deps) add(d);
    if (count == 0) {
      engine::Log::Error("没有获取到AB加载器。{0}", name);
      return 0.0f;
    }
    return sum / static_cast<float>(count);
  }

 private:
  const std::vector<std::shared_ptr<AssetBundleLoader>>& loaders_;
  // Keys view the names inside the loaders, and values point at the loaders themselves. Both
  // survive a reallocation of the list, but not the destruction of a loader.
  std::unordered_map<std::string_view, AssetBundleLoader*> byName_;  // the first loader of a name
  size_t indexed_ = 0;
};

}  // namespace

bool AssetBundleMgr::UpdateBundleLoads() {
  auto& s = state();
  LoaderIndex index(s._loadingAssetBundle);
  // Callbacks may add loaders (appended, polled from the next frame on) but never remove any.
  for (size_t i = 0; i < s._loadingAssetBundle.size(); ++i) {
    // A copy of the pointer, since a callback that appends a loader may reallocate the list.
    const std::shared_ptr<AssetBundleLoader> loader = s._loadingAssetBundle[i];
    const std::string name = loader->Name();
    if (const auto* progress = s._onABProgressCallbacks.Find(name); progress && !progress->empty()) {
      auto deps = s._dependsAssetBundle.find(name);
      const float p = index.ProgressOf(name, deps != s._dependsAssetBundle.end() ? &deps->second : nullptr);
      // Copied because a callback may register another progress callback for this same name while
      // the list is being walked.
      const auto callbacks = *progress;
      try {
        for (const auto& cb : callbacks) cb(p);
      } catch (...) {
        // A throw skips this bundle's remaining progress callbacks for the frame, but its loader
        // is still stepped below.
        engine::Log::Error("调用{0}资源加载中，对注册的回调调用时出错，请检测资源加载回调里是否有异常未处理:{1}", name,
                           What(std::current_exception()));
      }
    }
    // Both tests matter: Update also returns true for an unknown step, without the loader being
    // over.
    if (loader->Update() && loader->IsOver()) {
      CompleteLoader(i);
      return true;  // one completion per frame; later loaders wait
    }
  }
  return false;
}

void AssetBundleMgr::CompleteLoader(size_t index) {
  auto& s = state();
  const std::shared_ptr<AssetBundleLoader> loader = s._loadingAssetBundle[index];
  // Taken off the list before the callbacks run, so a callback asking for this name finds the
  // record and not a loader that is already finished.
  s._loadingAssetBundle.erase(s._loadingAssetBundle.begin() + static_cast<std::ptrdiff_t>(index));
  const std::string name = loader->Name();
  // A loader refused at construction (empty name or path) has no record to keep; it leaves the
  // list all the same, and whoever waits under its name hears of the failure.
  if (loader->LoadedAB) s._loadedAssetBundle[name] = loader->LoadedAB;
  if (s._onABCompleteCallbacks.Contains(name)) {
    // Taken out of the map first: a callback that requests this bundle again while a dependency
    // still loads queues into a new list, not the one being run.
    auto callbacks = s._onABCompleteCallbacks.Take(name);
    s._onABProgressCallbacks.Erase(name);
    // These run as soon as the bundle's own file is done, even if dependencies are still loading.
    // The bundle is null after a failed load.
    CallBundleCallbacks(name, std::move(callbacks), loader->LoadedAB ? loader->LoadedAB->assetBundle : nullptr);
  }
  ServeWaitingBundleCallbacks();
}

void AssetBundleMgr::CallBundleCallbacks(const std::string& name, std::vector<ABCompleteCallback> callbacks,
                                         const std::shared_ptr<engine::AssetBundle>& bundle) {
  try {
    // One throwing callback ends the loop, so those queued after it are not called.
    for (const auto& cb : callbacks) cb(name, bundle);
  } catch (...) {
    engine::Log::Error("资源加载{0}后，对注册的回调调用时出错，请检测资源加载回调里是否有异常未处理:{1}", name,
                       What(std::current_exception()));
  }
}

// Completion callbacks queued for a bundle whose own file was already open while a dependency
// still loaded: no loader of that bundle will finish again, so they run once the last dependency
// has finished (in the frame of that completion).
void AssetBundleMgr::ServeWaitingBundleCallbacks() {
  auto& s = state();
  // Names are gathered first and served afterwards, because callbacks may change the map that is
  // being iterated.
  std::vector<std::string> ready;
  for (const auto& [name, callbacks] : s._onABCompleteCallbacks) {
    // A bundle still loading is served by its own loader's completion, and one without a record
    // has nothing to hand over yet.
    if (callbacks.empty() || IsLoadingAssetBundle(name) || !s._loadedAssetBundle.count(name)) continue;
    if (IsLoadedAssetBundle(name)) ready.push_back(name);
  }
  for (const auto& name : ready) {
    auto& st = state();
    // An earlier callback in this loop may already have caused this name to be served.
    if (!st._onABCompleteCallbacks.Contains(name)) continue;
    auto callbacks = st._onABCompleteCallbacks.Take(name);
    st._onABProgressCallbacks.Erase(name);
    // Looked up only now, as an earlier callback may have unloaded the bundle; its waiters then
    // get null.
    auto it = st._loadedAssetBundle.find(name);
    CallBundleCallbacks(name, std::move(callbacks), it != st._loadedAssetBundle.end() ? it->second->assetBundle : nullptr);
  }
}

void AssetBundleMgr::StartAssetLoads() {
  auto& s = state();
  // The keys that already have a loader (one lookup per waiting key instead of a scan).
  std::unordered_set<std::string> loading;
  for (const auto& l : s._loadingAssets) loading.insert(RequestKey(l->assetBundleName, l->assetName));
  for (auto& entry : s._onCompleteCallbacks) {
    const std::string& key = entry.first;
    if (loading.count(key)) continue;
    const size_t bar = key.find('|');
    // Exactly one bar is accepted: "ui/a|Icon" splits into bundle "ui/a" and asset "Icon", while
    // "a|b|c" is refused as ambiguous.
    if (bar == std::string::npos || key.find('|', bar + 1) != std::string::npos) {
      engine::Log::Error("key of callback is error.");
      continue;
    }
    const std::string bundleName = key.substr(0, bar);
    // Null until the dependencies have records as well; the key stays queued and is tried again
    // next frame.
    if (auto record = GetLoadedAssetBundle(bundleName)) {
      // One loader serves all callbacks waiting under the key.
      s._loadingAssets.push_back(std::make_shared<AssetLoader>(record, key.substr(bar + 1)));
      loading.insert(key);
    }
  }
}

void AssetBundleMgr::DeliverAsset() {
  auto& s = state();
  for (size_t i = 0; i < s._loadingAssets.size(); ++i) {
    const std::shared_ptr<AssetLoader> loader = s._loadingAssets[i];
    // Unfinished loaders are stepped and passed over. The first finished one ends the pass, so
    // those behind it are not stepped in this frame.
    if (!loader->Update() || !loader->IsOver()) continue;
    const std::string key = RequestKey(loader->assetBundleName, loader->assetName);
    auto* callbacks = s._onCompleteCallbacks.Find(key);
    if (!callbacks || callbacks->empty()) {
      // Nothing waits for this asset any more: the loader goes, so it is not reported again.
      engine::Log::Error("None callback.");
      s._onCompleteCallbacks.Erase(key);
      s._loadingAssets.erase(s._loadingAssets.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    // A copy, because the callback may change the queue that holds it.
    const AssetCompleteCallback callback = callbacks->front();
    try {
      callback(key, loader->LoadedAsset);
    } catch (...) {
      engine::Log::Error("{0},资源加载完成后，对注册的回调调用时出错，请检测资源加载回调里是否有异常未处理:{1}",
                         loader->assetBundleName, What(std::current_exception()));
    }
    // The callback may have queued requests (for this key too) or emptied the list.
    auto& st = state();
    callbacks = st._onCompleteCallbacks.Find(key);
    // Popped after the call, also when it threw, so a failing callback is not repeated. With two
    // waiting, this frame serves the first and keeps the loader; a later frame serves the second
    // and drops it.
    if (callbacks && !callbacks->empty()) callbacks->pop_front();
    if (!callbacks || callbacks->empty()) {
      st._onCompleteCallbacks.Erase(key);
      // Removed by identity, not by index, so the removal stays right if the callback changed the
      // list.
      std::erase(st._loadingAssets, loader);
    }
    return;  // one callback per frame
  }
}

}  // namespace AssetsManager::AssetBundles

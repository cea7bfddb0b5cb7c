// AssetsManager.AssetBundles: the bundle manager (bundles by name with their dependencies and
// reference counts, asset requests) and its counted records; the engine's bundle object; the
// assets facade AssetsMgr (its update events take `:Add(fn)`, `:Remove(fn)`, `:Remove(token)`);
// the bundle loader and the first-byte scramble of bundle files (bytes as Lua strings).
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "bindings/Conversions.h"

#include "AssetsManager/AssetBundles/AssetBundleLoader.h"
#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/AssetEncrypt.h"
#include "AssetsManager/AssetsMgr.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Texture.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "bindings/Bindings.h"
#include "engine/assets/AssetBundle.h"
#include "engine/lua/Lua.h"

namespace bindings {

using engine::lua::Named;

namespace {

// A callback list of the manager as a Lua sequence (a copy; the functions are the scripts' own),
// nil when the name has none.
template <class List>
std::optional<std::vector<typename List::value_type>> ListOf(const List* list) {
  // Null and empty stay apart: a null pointer becomes nullopt, while a list that exists without
  // entries becomes an empty vector.
  if (list == nullptr) return std::nullopt;
  // Built from a pair of iterators, so it works for whichever container type the manager uses.
  // Because the result is a separate vector, a script can walk it and add or drop callbacks in the
  // meantime without disturbing its own loop.
  return std::vector<typename List::value_type>(list->begin(), list->end());
}

// Encrypt and Decode take and give bytes: nil stays nil, an empty text stays empty.
template <std::string& (*Transform)(std::string&)>
std::optional<std::string> Scrambled(std::optional<std::string> bytes) {
  // Transform rewrites the string in place, so the reference it returns can be ignored. The
  // parameter was taken by value, so the bytes changed here are this function's own, and the Lua
  // string they came from is left as it was.
  if (bytes) Transform(*bytes);
  // Returns the same optional, which now holds the transformed bytes, or still nothing when
  // nothing was passed.
  return bytes;
}

}  // namespace

// Registers the pieces from the inside out: the engine's bundle, the counted record around it, the
// loader, the byte transforms, the manager and last the facade. The manager is bound through
// Static members, which need no object, while the facade's operations are methods that a script
// calls on AssetsMgr.Instance.
void BindBundles(engine::lua::LuaEnv& env) {
  using AssetsManager::AssetBundles::AssetBundleLoader;
  using AssetsManager::AssetBundles::AssetBundleMgr;
  using AssetsManager::AssetBundles::AssetEncrypt;
  using AssetsManager::AssetBundles::LoadedAssetBundle;

  // No constructor and no closing call are bound, so a script can inspect a bundle and load from
  // it but can neither make one nor end one through this class. isClosed lets it find out that a
  // bundle it still holds has been closed.
  env.Class<engine::AssetBundle>("engine.AssetBundle")
      .Property("name", &engine::AssetBundle::name)
      .Property("isClosed", &engine::AssetBundle::isClosed)
      .Method("Contains", &engine::AssetBundle::Contains, {"assetName"})
      .Method("GetAllAssetNames", &engine::AssetBundle::GetAllAssetNames)
      .Method("GetAllScenePaths", &engine::AssetBundle::GetAllScenePaths)
      .Method("LoadAsset", &engine::AssetBundle::LoadAsset, {"assetName"});

  // A record can be made with its bundle or with the name alone; in the second case SetAssetBundle
  // supplies the bundle later. The members use Field, unlike the loader's ReadOnlyField below, so
  // a script that writes referencedCount changes the very number that C++ code reads.
  env.Class<LoadedAssetBundle>("AssetsManager.AssetBundles.LoadedAssetBundle")
      .Doc("An open bundle with its reference count")
      .Constructor<std::string>({"name"})
      .Constructor<std::string, std::shared_ptr<engine::AssetBundle>>({"name", "bundle"})
      .Method("SetAssetBundle", &LoadedAssetBundle::SetAssetBundle, {"bundle"})
      .Field("assetBundle", &LoadedAssetBundle::assetBundle)
      .Field("Name", &LoadedAssetBundle::Name)
      .Field("referencedCount", &LoadedAssetBundle::referencedCount)
      .Field("unload", &LoadedAssetBundle::unload)
      .Method("Retain", &LoadedAssetBundle::Retain)
      .Method("Release", &LoadedAssetBundle::Release);

  env.Enum<AssetsManager::AssetBundles::ELoaderStep>("AssetsManager.AssetBundles.ELoaderStep",
                                                     {{"LoadData", AssetsManager::AssetBundles::ELoaderStep::LoadData},
                                                      {"CreateAssetBundle",
                                                       AssetsManager::AssetBundles::ELoaderStep::CreateAssetBundle},
                                                      {"Over", AssetsManager::AssetBundles::ELoaderStep::Over}});
  // A script that constructs its own loader also has to drive it: call Update until IsOver is
  // true, then read LoadedAB. _curStep and LoadedAB are read-only, so a script can watch the load
  // move on but cannot make it skip a step.
  env.Class<AssetBundleLoader>("AssetsManager.AssetBundles.AssetBundleLoader")
      .Doc("The load of one bundle, stepped once per frame")
      .Constructor<std::string, std::string>({"assetBundleName", "uri"})
      .Method("Update", &AssetBundleLoader::Update)
      .Method("IsOver", &AssetBundleLoader::IsOver)
      .Method("GetProcess", &AssetBundleLoader::GetProcess)
      .Property("Name", [](const AssetBundleLoader& l) { return l.Name(); })
      .ReadOnlyField("_curStep", &AssetBundleLoader::_curStep)
      .ReadOnlyField("LoadedAB", &AssetBundleLoader::LoadedAB);

  // The cast gives scripts a plain integer for pwd whatever its declared type is. Encrypt and
  // Decode go through Scrambled because they change a std::string& in place, which an immutable
  // Lua string cannot offer; the script gets the changed bytes as a new string and must use that
  // result.
  env.Class<AssetEncrypt>("AssetsManager.AssetBundles.AssetEncrypt")
      .StaticProperty("pwd", [] { return static_cast<int>(AssetEncrypt::pwd); })
      .Static("Encrypt", &Scrambled<&AssetEncrypt::Encrypt>, {"bytes"})
      .Static("Decode", &Scrambled<&AssetEncrypt::Decode>, {"bytes"});

  // Where a function is overloaded, the static_cast picks one overload, since its bare name would
  // be ambiguous, and Named gives that overload its own argument names. The two forms of
  // LoadAssetBundle differ in their second argument: a function means the callback form, a boolean
  // the manifest form, so LoadAssetBundle("ui", true) reaches the latter. The three callback
  // getters return through ListOf, so editing the returned table registers nothing; the Add
  // functions do that. Each Type call describes the result of the Static just before it and must
  // stay next to it.
  env.Class<AssetBundleMgr>("AssetsManager.AssetBundles.AssetBundleMgr")
      .Doc("Opens bundles with their dependencies, counts their users and serves asset requests")
      .StaticProperty("kManifestAssetName", [] { return std::string(AssetBundleMgr::kManifestAssetName); })
      .StaticProperty("LoadAssetBundleInEditor", [] { return AssetBundleMgr::LoadAssetBundleInEditor(); },
                      [](bool v) { AssetBundleMgr::LoadAssetBundleInEditor() = v; })
      .Static("Initialize", static_cast<void (*)()>(&AssetBundleMgr::Initialize),
              Named(static_cast<void (*)(const std::string&)>(&AssetBundleMgr::Initialize), {"manifestAssetBundleName"}))
      .Static("SetLocalLoadPath", &AssetBundleMgr::SetLocalLoadPath, {"path"})
      .Static("LoadAssetBundle",
              Named(static_cast<void (*)(const std::string&, AssetBundleMgr::ABCompleteCallback,
                                   AssetBundleMgr::ABProgressCallback)>(&AssetBundleMgr::LoadAssetBundle), {"assetBundleName", "onComplete(name, bundle)", "onProgress(progress)"}),
              Named(static_cast<void (*)(const std::string&, bool)>(&AssetBundleMgr::LoadAssetBundle), {"assetBundleName", "isLoadingAssetBundleManifest"}))
      .Static("UnloadAssetBundle", &AssetBundleMgr::UnloadAssetBundle, {"assetBundleName"})
      .Static("GetLoadedAssetBundle", &AssetBundleMgr::GetLoadedAssetBundle, {"assetBundleName"})
      .Static("IsLoadedAssetBundle", static_cast<bool (*)(const std::string&)>(&AssetBundleMgr::IsLoadedAssetBundle), {"assetBundleName"})
      .Static("IsLoadingAssetBundle", &AssetBundleMgr::IsLoadingAssetBundle, {"assetBundleName"})
      .Static("GetLoadingAssetBundle", &AssetBundleMgr::GetLoadingAssetBundle, {"assetBundleName"})
      .Static("GetLoadingAssetBundleIncludeDependencies", &AssetBundleMgr::GetLoadingAssetBundleIncludeDependencies, {"assetBundleName"})
      .Static("GetLoadABCallbacks",
              [](const std::string& name) { return ListOf(AssetBundleMgr::GetLoadABCallbacks(name)); }, {"name"})
      .Type("(fun(name: string, bundle: engine.AssetBundle))[]?")
      .Static("AddLoadABCallback", &AssetBundleMgr::AddLoadABCallback, {"name", "callback(name, bundle)"})
      .Static("GetLoadABProgressCallbacks",
              [](const std::string& name) { return ListOf(AssetBundleMgr::GetLoadABProgressCallbacks(name)); }, {"name"})
      .Type("(fun(progress: number))[]?")
      .Static("AddLoadABProgressCallback", &AssetBundleMgr::AddLoadABProgressCallback, {"name", "callback(progress)"})
      .Static("GetLoadAssetCallbacks",
              [](const std::string& assetBundleName, const std::string& assetName) {
                // These callbacks are found by bundle and asset name together, while the two lists
                // above need a single name.
                return ListOf(AssetBundleMgr::GetLoadAssetCallbacks(assetBundleName, assetName));
              }, {"assetBundleName", "assetName"})
      .Type("(fun(assetName: string, asset: engine.Asset))[]?")
      .Static("AddLoadAssetCallback", &AssetBundleMgr::AddLoadAssetCallback, {"assetBundleName", "assetName", "callback(assetName, asset)"})
      .Static("GetProgressOfAB", &AssetBundleMgr::GetProgressOfAB, {"abName"})
      .Static("Update", &AssetBundleMgr::Update)
      .Static("LoadAssetAsync", &AssetBundleMgr::LoadAssetAsync, {"assetBundleName", "assetName", "onComplete(assetName, asset)"})
      .Static("RequestKey", &AssetBundleMgr::RequestKey, {"assetBundleName", "assetName"})
      .Static("GetAssetBundlePath", &AssetBundleMgr::GetAssetBundlePath, {"assetBundleName"});

  using AssetsManager::AssetsMgr;
  // Each Handler call names the arguments of the ReplaceableEvent just before it, so the pairs
  // must stay together. LoadPrefab and LoadTemplate are two script names for the same C++ method,
  // and a change to LoadTemplate reaches callers of both.
  env.Class<AssetsMgr>("AssetsManager.AssetsMgr")
      .Doc("The assets facade: starts the content update, then loads assets from bundles")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return AssetsMgr::Instance(); })
      .Field("_assetBundleInitComplete", &AssetsMgr::_assetBundleInitComplete)
      .Field("_needUpdateAsset", &AssetsMgr::_needUpdateAsset)
      .ReplaceableEvent("onCheckUpdateInfo", &AssetsMgr::onCheckUpdateInfo)
      .Handler({"updateType", "hasUpdate", "updateResList"})
      .ReplaceableEvent("onProcess", &AssetsMgr::onProcess)
      .Handler({"task", "result", "progress", "downloadSpeed", "msg"})
      .ReplaceableEvent("onCompleted", &AssetsMgr::onCompleted)
      .Handler({"result"})
      .Method("Startup", [](AssetsMgr& m, bool needUpdateAsset, bool simulate, bool loadInEditor) {
        // The three flags have the same type, so swapping two of them would still compile and
        // start the client in the wrong mode. Their order must match both Startup and the argument
        // names listed below.
        m.Startup(needUpdateAsset, simulate, loadInEditor);
      }, {"needUpdateAsset", "isSimulateAssetBundleInEditor", "isLoadAssetBundleInEditor"})
      .Doc("Starts the content update (or skips it) and then the bundle manager")
      .Method("IsInitComplete", &AssetsMgr::IsInitComplete)
      .Method("UpdateComplete", &AssetsMgr::UpdateComplete)
      .Method("LoadUI", &AssetsMgr::LoadUI, {"name"})
      .Method("LoadUIAnimation", &AssetsMgr::LoadUIAnimation, {"name"})
      .Method("LoadPrefab", &AssetsMgr::LoadTemplate, {"name"})
      .Method("LoadTemplate", &AssetsMgr::LoadTemplate, {"name"})
      .Method("LoadImage", &AssetsMgr::LoadImage, {"name"})
      // A request without a bundle name would never be answered: the caller hears of it at once.
      .Method("LoadAssetAsync", [](AssetsMgr& m, const std::string& assetBundleName, const std::string& assetName,
                                   AssetsMgr::AssetCallback onComplete, bool unloadAssetBundle) {
        // Runs before anything is requested, so a rejected call leaves no callback waiting. It
        // catches an empty name only; a misspelt one goes on to the manager.
        if (assetBundleName.empty())
          throw std::invalid_argument("bad argument #1 to 'LoadAssetAsync' (a bundle name expected, got nothing)");
        // The callback is moved on and not copied, so onComplete must not be used after this line.
        // The check above has to stay in front of it.
        m.LoadAssetAsync(assetBundleName, assetName, std::move(onComplete), unloadAssetBundle);
      }, {"assetBundleName", "assetName", "onComplete(assetName, asset)", "unloadAssetBundle"})
      .Doc("Loads an asset from a bundle; onComplete gets its name and the asset")
      .Method("LoadAssetsAsync", &AssetsMgr::LoadAssetsAsync, {"assetBundleName", "assetNames", "onComplete(assets)", "unloadAssetBundle"})
      .Method("LoadAssetsInMultiABAsync", &AssetsMgr::LoadAssetsInMultiABAsync, {"abAssetNames", "onComplete(assetsByBundle)", "unloadAssetBundle"})
      .Doc("Several bundles' assets; onComplete once, after the last bundle's group")
      .Method("LoadSceneAsync", &AssetsMgr::LoadSceneAsync, {"assetBundleName", "sceneName", "lsm", "onComplete()", "unloadAssetBundle", "onProgress(progress)"})
      .Doc("Loads a scene stored in a bundle; onProgress gets the mean of the bundle's and the scene's progress");
}

}  // namespace bindings

// AssetsManager.AssetBundles: the bundle manager (bundles by name with their dependencies and
// reference counts, asset requests) and its counted records; the engine's bundle object; the
// assets facade AssetsMgr (its update events take `:Add(fn)`, `:Remove(fn)`, `:Remove(token)`).
#include <memory>
#include <string>

#include "bindings/Conversions.h"

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetsMgr.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Texture.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "bindings/Bindings.h"
#include "engine/assets/AssetBundle.h"
#include "engine/lua/Lua.h"

namespace bindings {

void BindBundles(engine::lua::LuaEnv& env) {
  using AssetsManager::AssetBundles::AssetBundleMgr;
  using AssetsManager::AssetBundles::LoadedAssetBundle;

  env.Class<engine::AssetBundle>("engine.AssetBundle")
      .Property("name", &engine::AssetBundle::name)
      .Property("isClosed", &engine::AssetBundle::isClosed)
      .Method("Contains", &engine::AssetBundle::Contains)
      .Method("GetAllAssetNames", &engine::AssetBundle::GetAllAssetNames)
      .Method("GetAllScenePaths", &engine::AssetBundle::GetAllScenePaths)
      .Method("LoadAsset", &engine::AssetBundle::LoadAsset);

  env.Class<LoadedAssetBundle>("AssetsManager.AssetBundles.LoadedAssetBundle")
      .Field("assetBundle", &LoadedAssetBundle::assetBundle)
      .Field("Name", &LoadedAssetBundle::Name)
      .Field("referencedCount", &LoadedAssetBundle::referencedCount)
      .Field("unload", &LoadedAssetBundle::unload)
      .Method("Retain", &LoadedAssetBundle::Retain)
      .Method("Release", &LoadedAssetBundle::Release);

  env.Class<AssetBundleMgr>("AssetsManager.AssetBundles.AssetBundleMgr")
      .StaticProperty("kManifestAssetName", [] { return std::string(AssetBundleMgr::kManifestAssetName); })
      .StaticProperty("LoadAssetBundleInEditor", [] { return AssetBundleMgr::LoadAssetBundleInEditor(); },
                      [](bool v) { AssetBundleMgr::LoadAssetBundleInEditor() = v; })
      .Static("Initialize", static_cast<void (*)()>(&AssetBundleMgr::Initialize),
              static_cast<void (*)(const std::string&)>(&AssetBundleMgr::Initialize))
      .Static("SetLocalLoadPath", &AssetBundleMgr::SetLocalLoadPath)
      .Static("LoadAssetBundle",
              static_cast<void (*)(const std::string&, AssetBundleMgr::ABCompleteCallback,
                                   AssetBundleMgr::ABProgressCallback)>(&AssetBundleMgr::LoadAssetBundle),
              static_cast<void (*)(const std::string&, bool)>(&AssetBundleMgr::LoadAssetBundle))
      .Static("UnloadAssetBundle", &AssetBundleMgr::UnloadAssetBundle)
      .Static("GetLoadedAssetBundle", &AssetBundleMgr::GetLoadedAssetBundle)
      .Static("IsLoadedAssetBundle", static_cast<bool (*)(const std::string&)>(&AssetBundleMgr::IsLoadedAssetBundle))
      .Static("IsLoadingAssetBundle", &AssetBundleMgr::IsLoadingAssetBundle)
      .Static("GetProgressOfAB", &AssetBundleMgr::GetProgressOfAB)
      .Static("Update", &AssetBundleMgr::Update)
      .Static("LoadAssetAsync", &AssetBundleMgr::LoadAssetAsync)
      .Static("RequestKey", &AssetBundleMgr::RequestKey)
      .Static("GetAssetBundlePath", &AssetBundleMgr::GetAssetBundlePath);

  using AssetsManager::AssetsMgr;
  env.Class<AssetsMgr>("AssetsManager.AssetsMgr")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return AssetsMgr::Instance(); })
      .Field("_assetBundleInitComplete", &AssetsMgr::_assetBundleInitComplete)
      .Field("_needUpdateAsset", &AssetsMgr::_needUpdateAsset)
      .Field("onCheckUpdateInfo", &AssetsMgr::onCheckUpdateInfo)
      .Field("onProcess", &AssetsMgr::onProcess)
      .Field("onCompleted", &AssetsMgr::onCompleted)
      .Method("Startup", [](AssetsMgr& m, bool needUpdateAsset, bool simulate, bool loadInEditor) {
        m.Startup(needUpdateAsset, simulate, loadInEditor);
      })
      .Method("IsInitComplete", &AssetsMgr::IsInitComplete)
      .Method("UpdateComplete", &AssetsMgr::UpdateComplete)
      .Method("LoadUI", &AssetsMgr::LoadUI)
      .Method("LoadUIAnimation", &AssetsMgr::LoadUIAnimation)
      .Method("LoadPrefab", &AssetsMgr::LoadTemplate)
      .Method("LoadTemplate", &AssetsMgr::LoadTemplate)
      .Method("LoadImage", &AssetsMgr::LoadImage)
      .Method("LoadAssetAsync", &AssetsMgr::LoadAssetAsync)
      .Method("LoadAssetsAsync", &AssetsMgr::LoadAssetsAsync)
      .Method("LoadAssetsInMultiABAsync", &AssetsMgr::LoadAssetsInMultiABAsync)
      .Method("LoadSceneAsync", &AssetsMgr::LoadSceneAsync);
}

}  // namespace bindings

// AssetsManager.AssetBundles: the bundle manager (bundles by name with their dependencies and
// reference counts, asset requests) and its counted records; the engine's bundle object.
#include <memory>
#include <string>

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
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
}

}  // namespace bindings

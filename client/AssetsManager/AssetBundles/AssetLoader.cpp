/*
 * Starts one engine request in the constructor and is then polled until Update takes the asset and
 * drops the request. An absent request means finished, so a loader whose constructor returned
 * early ends on its first Update with LoadedAsset unset.
 */
#include "AssetsManager/AssetBundles/AssetLoader.h"

#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"

namespace AssetsManager::AssetBundles {

AssetLoader::AssetLoader(const std::shared_ptr<LoadedAssetBundle>& loadedAb, std::string name)
    : assetName(std::move(name)) {
  if (!loadedAb) {
    engine::Log::Error("loadedAb is null.AssetName:{0}", assetName);
    return;
  }
  assetBundleName = loadedAb->Name;
  if (!loadedAb->assetBundle) {
    engine::Log::Error("loadedAb.assetBundle is null.ABName:{0}, AssetName:{1}", assetBundleName, assetName);
    return;
  }
  _loadAssetReq = loadedAb->assetBundle->LoadAssetAsync(assetName);
}

bool AssetLoader::Update() {
  if (!_loadAssetReq) return true;
  if (!_loadAssetReq->isDone()) return false;
  // The asset is read before reset drops the request that holds it.
  LoadedAsset = _loadAssetReq->asset();
  _loadAssetReq.reset();
  return true;
}

float AssetLoader::GetProcess() { return _loadAssetReq ? _loadAssetReq->progress() : 1.0f; }

}  // namespace AssetsManager::AssetBundles

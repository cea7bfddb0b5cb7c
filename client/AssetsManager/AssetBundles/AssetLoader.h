// Loads one asset out of an open bundle asynchronously, for the asset requests of the bundle
// manager. The loaded asset is null when the bundle has no asset of that name.
#pragma once

#include <memory>
#include <string>

#include "AssetsManager/AssetBundles/ILoader.h"
#include "engine/assets/Asset.h"

namespace engine {
class AssetBundleRequest;
}

namespace AssetsManager::AssetBundles {

class LoadedAssetBundle;

class AssetLoader : public ILoader {
 public:
  // Starts loading assetName from the record's bundle. A null record logs "loadedAb is
  // null.AssetName:{0}"; a record without a bundle (its load failed) logs "loadedAb.assetBundle is
  // null.ABName:{0}, AssetName:{1}". Neither starts a load; the names are kept all the same, so
  // the requests waiting for this asset are answered with no object.
  AssetLoader(const std::shared_ptr<LoadedAssetBundle>& loadedAb, std::string assetName);

  std::shared_ptr<engine::AssetBundleRequest> _loadAssetReq;
  std::string assetBundleName;
  std::string assetName;
  engine::Asset LoadedAsset;

  // True without a load in flight; false while it runs; true (asset taken) once it is done.
  bool Update() override;
  bool IsOver() override { return _loadAssetReq == nullptr; }
  float GetProcess() override;
};

}  // namespace AssetsManager::AssetBundles

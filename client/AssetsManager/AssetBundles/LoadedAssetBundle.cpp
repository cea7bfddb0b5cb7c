/*
 * Counts users down and closes at zero: a record created with count 1 closes on its first Release,
 * after one Retain on its second.
 */
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"

#include "engine/assets/AssetBundle.h"

namespace AssetsManager::AssetBundles {

bool LoadedAssetBundle::Release() {
  --referencedCount;
  if (referencedCount <= 0) {
    OnUnload();
    return true;
  }
  return false;
}

void LoadedAssetBundle::OnUnload() {
  if (assetBundle) assetBundle->Unload(false);
  unload.Invoke();
}

}  // namespace AssetsManager::AssetBundles

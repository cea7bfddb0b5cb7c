/*
 * Looks a bundle up by name in the manager's shared state without adding an entry or changing its
 * reference count.
 */
#include "support/LoadedBundles.h"

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"

namespace tests {

int BundleCount(const std::string& name) {
  auto& s = AssetsManager::AssetBundles::AssetBundleMgr::state();
  auto it = s._loadedAssetBundle.find(name);
  return it == s._loadedAssetBundle.end() ? -1 : it->second->referencedCount;
}

}  // namespace tests

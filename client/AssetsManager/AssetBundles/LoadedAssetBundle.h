// The counted record of one opened (or attempted) bundle: the engine bundle (null while loading
// and when the load failed), its name and the number of users that have not released it yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Event.h"

namespace engine {
class AssetBundle;
}

namespace AssetsManager::AssetBundles {

class LoadedAssetBundle {
 public:
  // A record without users (count 0), filled by a loader.
  explicit LoadedAssetBundle(std::string name) : Name(std::move(name)) {}
  // A record of an opened bundle with its first user (count 1).
  LoadedAssetBundle(std::string name, std::shared_ptr<engine::AssetBundle> bundle)
      : assetBundle(std::move(bundle)), Name(std::move(name)), referencedCount(1) {}

  std::shared_ptr<engine::AssetBundle> assetBundle;
  std::string Name;
  int32_t referencedCount = 0;
  // Raised after the bundle has been closed.
  engine::Event<> unload;

  void SetAssetBundle(std::shared_ptr<engine::AssetBundle> bundle) { assetBundle = std::move(bundle); }
  void Retain() { ++referencedCount; }
  // One user less; at 0 or below the bundle is closed (OnUnload) and the result is true.
  bool Release();
  // Closes the bundle, keeping the objects already taken out of it alive, then raises unload. A
  // record whose load failed has no bundle to close; it only raises unload.
  void OnUnload();
};

}  // namespace AssetsManager::AssetBundles

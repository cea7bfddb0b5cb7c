// A load that spans frames, stepped once per frame by the bundle manager.
#pragma once

namespace AssetsManager::AssetBundles {

class ILoader {
 public:
  virtual ~ILoader() = default;
  // One step; true when the loader is finished.
  virtual bool Update() = 0;
  virtual bool IsOver() = 0;
  // 0 to 1.
  virtual float GetProcess() = 0;
};

}  // namespace AssetsManager::AssetBundles

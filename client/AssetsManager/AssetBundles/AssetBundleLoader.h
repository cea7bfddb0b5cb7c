// Loads one bundle file asynchronously: its bytes are read through a web request on the file's
// URI, unscrambled, and handed to the engine to build the bundle from memory. Stepped once per
// frame by the bundle manager; the record it fills is shared by every request that arrives while
// it loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AssetsManager/AssetBundles/ILoader.h"

namespace engine {
class AssetBundleCreateRequest;
namespace net {
class WebRequest;
}
}  // namespace engine

namespace AssetsManager::AssetBundles {

class LoadedAssetBundle;

enum class ELoaderStep : int32_t {
  LoadData = 0,
  CreateAssetBundle = 1,
  Over = 2,
};

// Result of the data check of the loading step.
enum class ELoadStatus : int32_t {
  Loading = 0,
  Ok = 1,
  Error = 2,
};

class AssetBundleLoader : public ILoader {
 public:
  // Starts reading the file at `uri` (a file path). An empty name or path logs "参数错误：{0},  {1}"
  // and leaves the loader without name and record, finished at its first step. A request that
  // cannot be made (also for a bundle name that would leave the content folder) logs
  // "加载AB包（{0}）失败，请检查文件是否存在！路径：{1}" and the loader finishes without a bundle.
  AssetBundleLoader(const std::string& assetBundleName, const std::string& uri);
  ~AssetBundleLoader() override;

  std::unique_ptr<engine::net::WebRequest> _www;
  std::shared_ptr<engine::AssetBundleCreateRequest> _createAssetBundleReq;
  ELoaderStep _curStep = ELoaderStep::LoadData;
  std::string _uri;
  std::shared_ptr<LoadedAssetBundle> LoadedAB;

  const std::string& Name() const { return _name; }

  // One step; true when finished (the frame after the loader reached Over).
  bool Update() override;
  bool IsOver() override { return _curStep == ELoaderStep::Over; }
  // 0 to 0.5 while reading, 0.5 to 1 while the bundle is built, 1 when over.
  float GetProcess() override;
  ELoadStatus ChekcLoadStatus();
  bool IsCreateAssetBundleOver();
  void SwitchStep(ELoaderStep step) { _curStep = step; }
  // Drops both requests, disposing the web request.
  void Destroy();

 private:
  bool UpdateCreateAssetBundle();
  void LogLoadFailed() const;

  std::string _name;
  bool _createStarted = false;
};

}  // namespace AssetsManager::AssetBundles

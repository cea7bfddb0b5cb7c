// Third task of the default link: compares the local version file with the remote one and, when
// the remote content is newer, removes the folders of modules the server no longer lists and
// plans the update: one small document per module that needs work, holding its changed entries.
#pragma once

#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AssetsVersionComparison : public Task {
 public:
  static constexpr std::string_view kClassName = "AssetsVersionComparison";
  enum class EStep : int32_t { CheckLocalVersionFile = 0, CheckRemoteVersionFile = 1, DownLoadRemoteVerionFile = 2, VersionComparison = 3 };

  std::string_view className() const override { return kClassName; }
  bool Step() override;
  bool HasUpdate() const { return !_needUpdateAssetModules.empty(); }
  const Manifests::AssetModuleList& needUpdateAssetModules() const { return _needUpdateAssetModules; }
  EStep curStep() const { return _curStep; }

 protected:
  bool DoComparison();
  bool CheckVersionFile();
  void SwitchCurStep(EStep step) { _curStep = step; }
  void Reset() override;

 private:
  EStep _curStep = EStep::CheckLocalVersionFile;
  Manifests::AssetModuleList _needUpdateAssetModules;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks

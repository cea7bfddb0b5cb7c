// First task of the default link: compares the app version of the package's version file with the
// remote one's, to tell whether the installed app is too old for the content on the server.
#pragma once

#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AppVersionComparison : public Task {
 public:
  static constexpr std::string_view kClassName = "AppVersionComparison";
  enum class EStep : int32_t { CacheVersionFile = 0, CheckRemoteVersionFile = 1, DownLoadRemoteVerionFile = 2, VersionComparison = 3 };

  std::string_view className() const override { return kClassName; }
  bool Step() override;
  bool HasUpdate() const { return !_appId.empty() && _needUpdateApp; }

  const std::string& appId() const { return _appId; }
  bool needUpdateApp() const { return _needUpdateApp; }
  EStep curStep() const { return _curStep; }

 protected:
  bool DoComparison();
  void Reset() override;

 private:
  void SwitchCurStep(EStep step) { _curStep = step; }
  std::string _appId;
  bool _needUpdateApp = false;
  EStep _curStep = EStep::CacheVersionFile;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks

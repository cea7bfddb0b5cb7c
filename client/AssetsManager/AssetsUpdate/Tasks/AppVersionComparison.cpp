/*
 * Decides whether the server's content needs a newer app than the installed package. Each Step
 * call runs one stage: cache the package's version file, obtain the remote one, then compare them.
 * The outcome is recorded first and reported by a later Step, which then returns false.
 */
#include "AssetsManager/AssetsUpdate/Tasks/AppVersionComparison.h"

#include <filesystem>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Tasks {

using Manifests::Manifest;

// Rewinds to the first stage but keeps _appId and _needUpdateApp, so HasUpdate() still answers
// after a reset.
void AppVersionComparison::Reset() {
  Task::Reset();
  SwitchCurStep(EStep::CacheVersionFile);
}

bool AppVersionComparison::Step() {
  if (ReportRecordedOutcome()) return false;
  try {
    switch (_curStep) {
      case EStep::CacheVersionFile:
        if (CacheVersionFileFromApp()) {
          progress = 0.25f;
          SwitchCurStep(EStep::CheckRemoteVersionFile);
        }
        break;
      case EStep::CheckRemoteVersionFile:
      case EStep::DownLoadRemoteVerionFile:
        StepTowardsRemoteVersionFile(_curStep, EStep::DownLoadRemoteVerionFile, EStep::VersionComparison);
        break;
      case EStep::VersionComparison:
        if (DoComparison())
          SaveProcessInfoAndReset(TaskResult::Complete, "App vesrion comparison is success.");
        else
          SaveProcessInfoAndReset(TaskResult::Unknown, "App vesrion comparison is failed.");
        // Set after the outcome is saved, so the reset can't overwrite it.
        progress = 1.0f;
        break;
      default:
        SaveProcessInfoAndReset(TaskResult::Unknown, "ukown step type.");
        break;
    }
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
  }
  return true;
}

bool AppVersionComparison::DoComparison() {
  try {
    if (_cacheVersionFile.empty()) {
      engine::Log::Error("缓存的versionFile是空。");
      return false;
    }
    auto package = Manifest::LoadFromString(_cacheVersionFile);
    if (!package) return false;
    const std::string& remotePath = AssetsUpdateMgr::Instance().localDownloadedRemoteVersionFileUri();
    // The error_code overload turns a file system error into a plain false instead of an
    // exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(remotePath, ec)) return false;
    auto remote = Manifest::LoadFromFile(remotePath);
    if (!remote) return false;
    _appId = remote->GetAppId();
    // Only a positive result asks for an update: 1 gives true, while 0 or -1 gives false. The
    // early returns above leave both fields untouched.
    _needUpdateApp = remote->CompareAppVersion(*package) > 0;
    return true;
  } catch (const std::exception& e) {
    engine::Log::Error("比较APP版本时异常：{0}", e.what());
    return false;
  }
}

}  // namespace AssetsManager::AssetsUpdate::Tasks

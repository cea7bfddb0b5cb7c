#include "AssetsManager/AssetsUpdate/Tasks/AssetsVersionComparison.h"

#include <filesystem>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModuleMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Tasks {

using Manifests::AssetModule;
using Manifests::AssetModuleMgr;
using Manifests::Manifest;

void AssetsVersionComparison::Reset() {
  Task::Reset();
  SwitchCurStep(EStep::CheckLocalVersionFile);
}

bool AssetsVersionComparison::Step() {
  if (ReportRecordedOutcome()) return false;
  try {
    switch (_curStep) {
      case EStep::CheckLocalVersionFile:
        if (IsExsitLocalVersionFile()) {
          SwitchCurStep(EStep::CheckRemoteVersionFile);
        } else {
          // The message says the file cannot be missing here, because unpacking the resources has
          // already copied it out.
          engine::Log::Error("此处不应该存在本地版本文件不存在的情况，因为在资源解压的时候就拷贝出来到了。");
          SaveProcessInfoAndReset(TaskResult::Unknown, "Don't foun any local vesrion.xml");
        }
        progress = 0.25f;
        break;
      case EStep::CheckRemoteVersionFile:
      case EStep::DownLoadRemoteVerionFile:
        // Both states share this call: it gets the current step, the downloading step and the step
        // to go to once the remote file is there.
        StepTowardsRemoteVersionFile(_curStep, EStep::DownLoadRemoteVerionFile, EStep::VersionComparison);
        break;
      case EStep::VersionComparison:
        // True means the comparison ran, not that an update exists; the plan may be empty.
        if (DoComparison())
          SaveProcessInfoAndReset(TaskResult::Complete, "Assets vesrion comparison is success.");
        else
          SaveProcessInfoAndReset(TaskResult::Unknown, "Assets vesrion comparison is failed.");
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

// The comparison runs in a later Step call than the checks that led to it, so both files are
// looked for again before they are read.
bool AssetsVersionComparison::CheckVersionFile() {
  if (!IsExsitLocalVersionFile()) {
    engine::Log::Error("Don't exist local version file.");
    return false;
  }
  if (!IsExsitRemoteVersionFileInLocal()) {
    engine::Log::Error("Don't exist remote version file in local");
    return false;
  }
  return true;
}

bool AssetsVersionComparison::DoComparison() {
  namespace fs = std::filesystem;
  if (!CheckVersionFile()) return false;
  auto& mgr = AssetsUpdateMgr::Instance();
  try {
    AssetModuleMgr local(mgr.localVersionFileUri());
    if (!local.manifest()) {
      engine::Log::Error("localAssetMgr.manifest是空。");
      return false;
    }
    AssetModuleMgr remote(mgr.localDownloadedRemoteVersionFileUri());
    if (!remote.manifest()) {
      engine::Log::Error("remoteAssetMgr.manifest 是空");
      return false;
    }
    // A document that is not a version file at all (an error page, another root element) must
    // never read as "up to date".
    if (!remote.manifest()->IsVersionFile()) {
      engine::Log::Error("The remote file is not a version file (no \"asset\" element).");
      return false;
    }
    // A version file whose versions do not compare means no update.
    if (!Manifest::IsVersionText(remote.manifest()->GetVersion()) ||
        !Manifest::IsVersionText(local.manifest()->GetVersion())) {
      engine::Log::Warning("The content versions \"{0}\" (local) and \"{1}\" (remote) do not compare: no update.",
                           local.manifest()->GetVersion(), remote.manifest()->GetVersion());
    }
    if (local.manifest()->CompareAssetsVersion(*remote.manifest()) >= 0) return true;

    const auto localModules = local.GetAllModule();
    const auto remoteModules = remote.GetAllModule();
    // Modules the server no longer lists leave the local version file first, then lose their
    // folder: entries never outlive their files, and a module that comes back later starts afresh.
    std::vector<std::string> dropped;
    for (const auto& module : localModules) {
      if (AssetModule::IsExistModuleInList(remoteModules, module->name())) continue;
      // Only ever a module folder directly under the local root, never one of the client's own.
      if (!Utility::IsModuleFolderName(module->name())) {
        engine::Log::Warning("Not removing the folder of module \"{0}\": not a module folder name.", module->name());
        continue;
      }
      local.manifest()->RemoveModule(module->name());
      dropped.push_back(module->name());
    }
    if (!dropped.empty()) {
      local.manifest()->Save();
      for (const auto& name : dropped) Utility::RemoveFolderBelowRoot(AssetModule::GetModulePath(name));
    }
    for (const auto& right : remoteModules) {
      if (!Utility::IsModuleFolderName(right->name())) {
        engine::Log::Warning("Not planning module \"{0}\": not a module folder name.", right->name());
        continue;
      }
      const std::string folder = AssetModule::GetModulePath(right->name());
      std::error_code ec;
      // The main module is always planned: the first-run set-up made its folder, and it is made
      // again when something removed it.
      if (right->name() == Manifest::MainModuleName && !fs::exists(fs::symlink_status(folder, ec)))
        Utility::MakeFolderBelowRoot(folder);
      if (!fs::is_directory(folder, ec)) continue;
      auto left = local.GetModuleByName(right->name());
      if (!left) left = std::make_shared<AssetModule>(right->name());
      auto entries = AssetModule::Differ(left, right);
      if (entries.empty()) continue;
      auto plan = std::make_shared<AssetModule>(right->name());
      plan->manifest()->AddItem(right->name(), entries);
      _needUpdateAssetModules.push_back(plan);
    }
    return true;
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    std::error_code ec;
    fs::remove(mgr.localVersionFileUri(), ec);
    Manifests::ManifestJournal::Remove(mgr.localVersionFileUri());  // it extended the file just removed
    fs::remove(mgr.localDownloadedRemoteVersionFileUri(), ec);
    Reset();
    SwitchCurStep(EStep::CheckLocalVersionFile);
    return false;
  }
}

}  // namespace AssetsManager::AssetsUpdate::Tasks

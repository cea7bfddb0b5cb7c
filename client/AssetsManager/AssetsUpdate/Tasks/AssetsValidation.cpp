/*
 * Hashes local content files, one per Step call, and compares each result with the MD5 its entry
 * carries. The work list comes either from the modules passed to Start or from the local version
 * file, which costs two extra steps to find and read; both ways meet in the same checking step.
 * That step takes entries off the back until the list is empty, so the list itself is the
 * remaining work. The first mismatch records a failure, which a later Step call reports.
 */
#include "AssetsManager/AssetsUpdate/Tasks/AssetsValidation.h"

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModuleMgr.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Tasks {

void AssetsValidation::Start(const Manifests::AssetModuleList& amList) {
  // No Reset override empties this list, so entries left by a failed run would otherwise be
  // checked again with the new ones.
  _validationList.clear();
  _curStep = EStep::ValidationResourceFile;
  for (const auto& module : amList) {
    if (!module) continue;
    if (auto items = module->assets()) _validationList.insert(_validationList.end(), items->begin(), items->end());
  }
  _totalResAmount = static_cast<int32_t>(_validationList.size());
}

void AssetsValidation::StartWithLocalVersionFile() {
  _validationList.clear();
  _totalResAmount = 0;
  _curStep = EStep::CheckLocalVersionFile;
}

bool AssetsValidation::Step() {
  if (ReportRecordedOutcome()) return false;
  try {
    switch (_curStep) {
      case EStep::CheckLocalVersionFile:
        if (IsExsitLocalVersionFile())
          _curStep = EStep::GenerateResourceFileList;
        else
          SaveProcessInfoAndReset(TaskResult::Unknown, "Don't foun any local vesrion.xml");
        break;
      case EStep::GenerateResourceFileList: {
        Manifests::AssetModuleMgr registry(AssetsUpdateMgr::Instance().localVersionFileUri());
        _validationList = registry.GetAssetsInModuleByAttr(true, true);
        _totalResAmount = static_cast<int32_t>(_validationList.size());
        _curStep = EStep::ValidationResourceFile;
        break;
      }
      case EStep::ValidationResourceFile: {
        // A list that was empty from the start also completes here. Otherwise this runs one call
        // after the last entry was checked.
        if (_validationList.empty()) {
          progress = 1.0f;
          SaveProcessInfoAndReset(TaskResult::Complete, "Validation resource file is success.");
          break;
        }
        auto item = _validationList.back();
        _validationList.pop_back();
        if (item) {
          if (!Utility::IsSafeRelativePath(item->name)) {
            SaveProcessInfoAndReset(TaskResult::Unknown,
                                    "Refusing the entry \"" + item->name + "\": its path leaves the local root.");
            break;
          }
          int64_t size = 0;
          std::string md5;
          if (!Utility::GetFileInfo(item->LocalUri(), size, md5)) {
            SaveProcessInfoAndReset(TaskResult::Unknown, engine::Format("Don't found file of {0}", item->LocalUri()));
            break;
          }
          if (md5 != item->md5) {
            SaveProcessInfoAndReset(TaskResult::Unknown, engine::Format("MD5 isn't match file of {0}", item->LocalUri()));
            break;
          }
        }
        // The entry is already popped: with 4 entries, the first call leaves 3 and gives 1 - 3/4 =
        // 0.25. Failed entries break out earlier and report no progress.
        progress = _totalResAmount > 0
                       ? 1.0f - static_cast<float>(_validationList.size()) / static_cast<float>(_totalResAmount)
                       : 1.0f;
        CallOnProgress(progress, 0.0f);
        break;
      }
      default:
        SaveProcessInfoAndReset(TaskResult::Unknown, "unknown step type.");
        break;
    }
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
  }
  return true;
}

}  // namespace AssetsManager::AssetsUpdate::Tasks

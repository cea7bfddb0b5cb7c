#include "AssetsManager/AssetsUpdate/Tasks/AssetsDecompression.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModuleMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Preferences.h"
#include "engine/core/Player.h"

namespace AssetsManager::AssetsUpdate::Tasks {

using Manifests::AssetModuleMgr;
using Manifests::Manifest;

namespace {
engine::Preferences& Prefs() { return engine::Player::Current().preferences(); }
}  // namespace

bool AssetsDecompression::Step() {
  if (ReportRecordedOutcome()) return false;
  try {
    switch (_curStep) {
      case EStep::CacheVersionFile:
        if (CacheVersionFileFromApp()) _curStep = EStep::CheckIsNeedDecompression;
        break;
      case EStep::CheckIsNeedDecompression:
        if (NeedDecompression()) {
          _curStep = EStep::DecompressionVersionFile;
        } else {
          _decompressionList.clear();
          _curStep = EStep::DecompressionResourceFile;
        }
        break;
      case EStep::DecompressionVersionFile:
        if (SaveVersionFileToLocal()) _curStep = EStep::GenerateResourceFileList;
        break;
      case EStep::GenerateResourceFileList:
        if (GenerateResourceFileList()) {
          _totalResAmount = static_cast<int32_t>(_decompressionList.size());
          _curStep = EStep::DecompressionResourceFile;
        }
        break;
      case EStep::DecompressionResourceFile: {
        if (_replacedVersionFile) {
          namespace fs = std::filesystem;
          const std::string main = Utility::Combine(Utility::GetLocalRootPath(), "main");
          if (Utility::IsRealFolder(main))
            fs::permissions(main, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow);
          Utility::RemoveFolderBelowRoot(main);  // a link in its place goes, never what it points to
          Utility::MakeFolderBelowRoot(main);
        }
        Prefs().SetInt(IsDecompressionKeyName, 1);
        SaveProcessInfoAndReset(TaskResult::Complete, "Decompression resource file is success.");
        break;
      }
      default:
        SaveProcessInfoAndReset(TaskResult::Unknown, "ukown step type.");
        break;
    }
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
  }
  return true;
}

bool AssetsDecompression::NeedDecompression() {
  if (Prefs().GetInt(IsDecompressionKeyName, 0) != 1) return true;
  if (!IsExsitLocalVersionFile()) return true;
  auto local = Manifest::LoadFromFile(AssetsUpdateMgr::Instance().localVersionFileUri());
  auto package = Manifest::LoadFromString(_cacheVersionFile);
  if (!local || !package) return true;
  return local->CompareAppVersion(*package) != 0;
}

bool AssetsDecompression::SaveVersionFileToLocal() {
  if (_cacheVersionFile.empty()) {
    // Nothing to install: stepping on would never make progress.
    SaveProcessInfoAndReset(TaskResult::Unknown, "The package version file is empty.");
    return false;
  }
  try {
    // Until "main" has been cleared, a restart must decompress again: otherwise a process killed
    // between these two writes would keep old downloads beside a version file that no longer
    // lists them.
    Prefs().SetInt(IsDecompressionKeyName, 0);
    const std::string& target = AssetsUpdateMgr::Instance().localVersionFileUri();
    Utility::PurePathAndFile(target);
    // A journal of the previous version file describes downloads that are about to be cleared.
    Manifests::ManifestJournal::Remove(target);
    // Byte for byte after any byte-order mark (the local file is UTF-8 without one), and never
    // seen half-written.
    std::string_view text = _cacheVersionFile;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Manifest::SaveText(target, std::string(text));
    _replacedVersionFile = true;
    return true;
  } catch (const std::exception& e) {
    SaveProcessInfoAndReset(TaskResult::Unknown, e.what());
    return false;
  }
}

bool AssetsDecompression::GenerateResourceFileList() {
  AssetModuleMgr registry(AssetsUpdateMgr::Instance().localVersionFileUri());
  _decompressionList = registry.GetAssetsInModuleByAttr(true, true);
  return true;
}

}  // namespace AssetsManager::AssetsUpdate::Tasks

// Second task of the default link: when the installed package is new to this device (first launch,
// an app update, or no local version file), the package's version file becomes the local one and
// the local content folder "main" is cleared, so no file downloaded for an earlier package stays.
#pragma once

#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AssetsDecompression : public Task {
 public:
  static constexpr std::string_view kClassName = "AssetsDecompression";
  static constexpr const char* IsDecompressionKeyName = "IsDecompression";
  enum class EStep : int32_t {
    CacheVersionFile = 0,
    CheckIsNeedDecompression = 1,
    DecompressionVersionFile = 2,
    GenerateResourceFileList = 3,
    DecompressionResourceFile = 4,
  };

  std::string_view className() const override { return kClassName; }
  bool Step() override;

  EStep curStep() const { return _curStep; }
  const Manifests::AssetItemList& decompressionList() const { return _decompressionList; }
  int32_t totalResAmount() const { return _totalResAmount; }

 protected:
  void Reset() override { Task::Reset(); }

 private:
  bool NeedDecompression();
  bool SaveVersionFileToLocal();
  bool GenerateResourceFileList();

  EStep _curStep = EStep::CacheVersionFile;
  Manifests::AssetItemList _decompressionList;
  int32_t _totalResAmount = 0;
  bool _replacedVersionFile = false;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks

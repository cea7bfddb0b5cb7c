// A validation pass over content files: every collected entry's local file must exist and match
// its MD5. No update link runs it (downloads are verified file by file); scripts may, to check the
// installed content. One entry is checked per frame.
#pragma once

#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"

namespace AssetsManager::AssetsUpdate::Tasks {

class AssetsValidation : public Task {
 public:
  static constexpr std::string_view kClassName = "AssetsValidation";
  enum class EStep : int32_t { CheckLocalVersionFile = 0, GenerateResourceFileList = 1, ValidationResourceFile = 2 };

  std::string_view className() const override { return kClassName; }
  // Collects the entries of the given modules, in order.
  void Start(const Manifests::AssetModuleList& amList);
  // Validates the valid, automatic modules of the local version file instead.
  void StartWithLocalVersionFile();
  bool Step() override;

  const Manifests::AssetItemList& validationList() const { return _validationList; }
  int32_t totalResAmount() const { return _totalResAmount; }
  EStep curStep() const { return _curStep; }

 private:
  Manifests::AssetItemList _validationList;
  EStep _curStep = EStep::ValidationResourceFile;
  int32_t _totalResAmount = 0;
};

}  // namespace AssetsManager::AssetsUpdate::Tasks

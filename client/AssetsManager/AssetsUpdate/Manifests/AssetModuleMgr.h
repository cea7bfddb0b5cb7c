// The modules of one version file on disk, handed out as AssetModule views: by name, all of them,
// or filtered by their "valid" and "auto" flags; and the update plan between two such files over
// the filtered modules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"

namespace AssetsManager::AssetsUpdate::Manifests {

class AssetModuleMgr {
 public:
  // Loads the version file; a missing or malformed file leaves the registry without a document.
  explicit AssetModuleMgr(const std::string& manifestFilePath);

  const std::shared_ptr<Manifest>& manifest() const { return _manifest; }
  std::shared_ptr<AssetModule> mainModule() const { return GetMainModule(); }

  std::shared_ptr<AssetModule> GetMainModule() const;
  std::shared_ptr<AssetModule> GetModuleByName(const std::string& name) const;
  AssetModuleList GetAllModule() const;
  AssetModuleList GetModuleByAttr(bool valid, bool isAuto) const;
  AssetItemList GetAssetsInModuleByAttr(bool valid, bool isAuto) const;

  AssetItemList Differ(const std::shared_ptr<AssetModuleMgr>& right, bool valid, bool isAuto) const;
  // The update plan between the entries of both registries' filtered modules; a null registry
  // logs an error and gives an empty plan. The script-folder rule is read from the running
  // player's local root, or from localRoot.
  static AssetItemList Differ(const std::shared_ptr<AssetModuleMgr>& left, const std::shared_ptr<AssetModuleMgr>& right,
                              bool valid, bool isAuto);
  static AssetItemList Differ(const std::shared_ptr<AssetModuleMgr>& left, const std::shared_ptr<AssetModuleMgr>& right,
                              bool valid, bool isAuto, const std::string& localRoot);

 private:
  static AssetItemList DifferWith(const AssetModuleMgr* left, const AssetModuleMgr* right, bool valid, bool isAuto,
                                  const std::string* localRoot);

  std::string _manifestFilePath;
  std::shared_ptr<Manifest> _manifest;
};

}  // namespace AssetsManager::AssetsUpdate::Manifests

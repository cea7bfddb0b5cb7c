// A view of one "module" element of a version file: its flags, description and entries. Made on
// its own (with a fresh document holding just this module) it is the container of one module's
// update plan.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"

namespace AssetsManager::AssetsUpdate::Manifests {

class AssetModule;

using AssetModuleList = std::vector<std::shared_ptr<AssetModule>>;

class AssetModule {
 public:
  // A new document holding just this module (valid, auto, no description).
  explicit AssetModule(const std::string& name);
  // The module of that name in manifest, appended to it when the document lacks it. Throws
  // Manifest::FormatError when the module element lacks "valid" or "auto".
  AssetModule(const std::string& name, std::shared_ptr<Manifest> manifest);

  const std::string& name() const { return _name; }
  bool valid() const { return _valid; }
  // The module's "auto" flag ("auto" itself is a C++ keyword).
  bool auto_() const { return _auto; }
  const std::string& desc() const { return _desc; }
  const std::shared_ptr<Manifest>& manifest() const { return _manifest; }

  // The module's entries, read afresh from the document (new objects on every access); no value
  // when the module has no document.
  std::optional<AssetItemList> assets() const;

  AssetItemList Differ(const std::shared_ptr<AssetModule>& right) const;
  // The update plan between the entries of two modules; a null module logs an error and gives an
  // empty plan. The script-folder rule is read from the running player's local root, or from
  // localRoot.
  static AssetItemList Differ(const std::shared_ptr<AssetModule>& left, const std::shared_ptr<AssetModule>& right);
  static AssetItemList Differ(const std::shared_ptr<AssetModule>& left, const std::shared_ptr<AssetModule>& right,
                              const std::string& localRoot);

  static bool IsExistModuleInList(const AssetModuleList& moduleList, const std::string& moduleName);
  // False for a null list.
  static bool IsExistModuleInList(const AssetModuleList* moduleList, const std::string& moduleName);

  // The module's folder under the running player's local root, or under localRoot.
  static std::string GetModulePath(const std::string& moduleName);
  static std::string GetModulePath(const std::string& moduleName, const std::string& localRoot);
  static bool IsDownloadedSpecificModule(const std::string& moduleName);
  static bool IsDownloadedSpecificModule(const std::string& moduleName, const std::string& localRoot);

 private:
  void Init();
  static AssetItemList DifferWith(const AssetModule* left, const AssetModule* right, const std::string* localRoot);

  std::string _name;
  bool _valid = false;
  bool _auto = false;
  std::string _desc;
  std::shared_ptr<Manifest> _manifest;
};

}  // namespace AssetsManager::AssetsUpdate::Manifests

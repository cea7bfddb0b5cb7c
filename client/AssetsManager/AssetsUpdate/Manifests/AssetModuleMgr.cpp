/*
 * Loads a version file once and builds module views on it whenever they are asked for. The views
 * share the one manifest, so they stay usable after the registry is gone. Filtering runs in
 * layers: GetModuleByAttr narrows GetAllModule, GetAssetsInModuleByAttr flattens the result into
 * entries, and DifferWith compares two such lists.
 */
#include "AssetsManager/AssetsUpdate/Manifests/AssetModuleMgr.h"

#include <filesystem>
#include <system_error>

#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Manifests {

AssetModuleMgr::AssetModuleMgr(const std::string& manifestFilePath) {
  std::error_code ec;
  // On this path the manifest stays null, which the other methods test before using it.
  if (!std::filesystem::is_regular_file(manifestFilePath, ec)) {
    engine::Log::Error("File of {0} isn't exist.", manifestFilePath);
    return;
  }
  _manifestFilePath = manifestFilePath;
  _manifest = Manifest::LoadFromFile(manifestFilePath);
}

std::shared_ptr<AssetModule> AssetModuleMgr::GetMainModule() const { return GetModuleByName(Manifest::MainModuleName); }

std::shared_ptr<AssetModule> AssetModuleMgr::GetModuleByName(const std::string& name) const {
  if (!_manifest) {
    engine::Log::Error("_manifest is null.");
    return nullptr;
  }
  // This check must come before the view is made, since the AssetModule constructor would append
  // an unknown name to the shared document.
  if (!_manifest->ExistModule(name)) return nullptr;
  return std::make_shared<AssetModule>(name, _manifest);
}

AssetModuleList AssetModuleMgr::GetAllModule() const {
  AssetModuleList modules;
  if (!_manifest) return modules;
  for (const std::string& name : _manifest->GetModuleNames()) {
    // A module lacking one of its required flags makes this constructor throw, which ends the
    // whole listing, and the filtered queries built on it, rather than skipping that module.
    modules.push_back(std::make_shared<AssetModule>(name, _manifest));
  }
  return modules;
}

AssetModuleList AssetModuleMgr::GetModuleByAttr(bool valid, bool isAuto) const {
  if (!_manifest) {
    engine::Log::Error("_manifest is null.");
    return {};
  }
  AssetModuleList modules;
  for (auto& module : GetAllModule()) {
    // Both flags must match exactly: true and false select valid modules that are not automatic,
    // not all valid ones. Moving is fine because the list is a temporary made for this loop.
    if (module->valid() == valid && module->auto_() == isAuto) modules.push_back(std::move(module));
  }
  return modules;
}

AssetItemList AssetModuleMgr::GetAssetsInModuleByAttr(bool valid, bool isAuto) const {
  AssetItemList items;
  if (!_manifest) return items;
  for (const auto& module : GetModuleByAttr(valid, isAuto)) {
    // Entries are joined in module order without a trace of their module, so a file listed in two
    // modules appears twice.
    if (auto entries = module->assets()) items.insert(items.end(), entries->begin(), entries->end());
  }
  return items;
}

AssetItemList AssetModuleMgr::DifferWith(const AssetModuleMgr* left, const AssetModuleMgr* right, bool valid,
                                         bool isAuto, const std::string* localRoot) {
  if (!left || !right) {
    engine::Log::Error("left or right is null");
    return {};
  }
  // Each side is filtered by its own flags. If a module is automatic on the left but no longer on
  // the right, a plan for automatic modules lists its entries as deletions. A registry without a
  // document counts as an empty list, so on the left it turns every right entry into an addition.
  const AssetItemList leftAssets = left->GetAssetsInModuleByAttr(valid, isAuto);
  const AssetItemList rightAssets = right->GetAssetsInModuleByAttr(valid, isAuto);
  return localRoot ? AssetItem::Differ(leftAssets, rightAssets, *localRoot) : AssetItem::Differ(leftAssets, rightAssets);
}

AssetItemList AssetModuleMgr::Differ(const std::shared_ptr<AssetModuleMgr>& right, bool valid, bool isAuto) const {
  return DifferWith(this, right.get(), valid, isAuto, nullptr);
}

AssetItemList AssetModuleMgr::Differ(const std::shared_ptr<AssetModuleMgr>& left,
                                     const std::shared_ptr<AssetModuleMgr>& right, bool valid, bool isAuto) {
  return DifferWith(left.get(), right.get(), valid, isAuto, nullptr);
}

AssetItemList AssetModuleMgr::Differ(const std::shared_ptr<AssetModuleMgr>& left,
                                     const std::shared_ptr<AssetModuleMgr>& right, bool valid, bool isAuto,
                                     const std::string& localRoot) {
  return DifferWith(left.get(), right.get(), valid, isAuto, &localRoot);
}

}  // namespace AssetsManager::AssetsUpdate::Manifests

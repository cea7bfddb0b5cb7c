/*
 * Reads one module of a manifest into plain fields and compares the entries of two modules. Both
 * constructors end in Init, which finds or appends the module's element and copies its flags and
 * description once, so later changes to the document don't reach those fields. The entries are not
 * copied but fetched through the manifest on each call of assets. The Differ overloads meet in
 * DifferWith, which passes both entry lists on to AssetItem.
 */
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Manifests {
namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed,
// independent of the locale.
bool IsFlagWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "true" or "false" in any letter case, surrounding white space ignored; anything else is false.
bool ParseFlag(std::string_view text) {
  while (!text.empty() && IsFlagWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsFlagWhiteSpace(text.back())) text.remove_suffix(1);
  static constexpr std::string_view kTrue = "true";
  // Equal length keeps the index below in range for both strings. " TRUE " is trimmed to four
  // characters and matches, while "1" or "yes" stops here as false.
  if (text.size() != kTrue.size()) return false;
  for (size_t i = 0; i < kTrue.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

bool RequiredFlag(pugi::xml_node module, const char* attribute, const std::string& moduleName) {
  const pugi::xml_attribute flag = module.attribute(attribute);
  // A missing attribute is an error, but a present one with an empty or unknown value is simply
  // false. The exception leaves through Init and the constructor, so no module object results.
  if (!flag) {
    throw Manifest::FormatError(engine::Format("Attribute of {0} isn't exist in module of {1}.", attribute, moduleName));
  }
  return ParseFlag(flag.value());
}

}  // namespace

AssetModule::AssetModule(const std::string& name) : _name(name), _manifest(Manifest::Create()) { Init(); }

AssetModule::AssetModule(const std::string& name, std::shared_ptr<Manifest> manifest)
    : _name(name), _manifest(std::move(manifest)) {
  Init();
}

void AssetModule::Init() {
  // Without a document the module stays usable as an object: it keeps the given name, both flags
  // stay false and assets gives no value.
  if (!_manifest) {
    engine::Log::Error("_manifest is null.");
    return;
  }
  pugi::xml_node module = _manifest->GetModuleNode(_name);
  // The append changes the document that all holders of this manifest share. Code that only wants
  // to look a module up must test for it first, as AssetModuleMgr::GetModuleByName does.
  if (!module) module = _manifest->AppendModule(_name, true, true, "");
  if (!module) {
    engine::Log::Error("moduleNode is null.");
    return;
  }
  // The name is taken back from the element, because assets uses it as the key into the document.
  _name = module.attribute("name").value();
  _valid = RequiredFlag(module, "valid", _name);
  _auto = RequiredFlag(module, "auto", _name);
  _desc = module.attribute("desc").value();
}

std::optional<AssetItemList> AssetModule::assets() const {
  if (!_manifest) return std::nullopt;
  return (*_manifest)[_name];
}

AssetItemList AssetModule::DifferWith(const AssetModule* left, const AssetModule* right,
                                      const std::string* localRoot) {
  if (!left || !right) {
    engine::Log::Error("left or right is null.");
    return {};
  }
  const std::optional<AssetItemList> leftAssets = left->assets();
  const std::optional<AssetItemList> rightAssets = right->assets();
  // A module without a document becomes a null list here, so AssetItem::Differ logs it and returns
  // an empty plan.
  const AssetItemList* l = leftAssets ? &*leftAssets : nullptr;
  const AssetItemList* r = rightAssets ? &*rightAssets : nullptr;
  // A null localRoot selects the running player's root. The plan shares ownership of its entries,
  // so they outlive the two local lists.
  return localRoot ? AssetItem::Differ(l, r, *localRoot) : AssetItem::Differ(l, r);
}

AssetItemList AssetModule::Differ(const std::shared_ptr<AssetModule>& right) const {
  return DifferWith(this, right.get(), nullptr);
}

AssetItemList AssetModule::Differ(const std::shared_ptr<AssetModule>& left, const std::shared_ptr<AssetModule>& right) {
  return DifferWith(left.get(), right.get(), nullptr);
}

AssetItemList AssetModule::Differ(const std::shared_ptr<AssetModule>& left, const std::shared_ptr<AssetModule>& right,
                                  const std::string& localRoot) {
  return DifferWith(left.get(), right.get(), &localRoot);
}

bool AssetModule::IsExistModuleInList(const AssetModuleList& moduleList, const std::string& moduleName) {
  for (const auto& module : moduleList) {
    // Null elements are skipped and names must match exactly, including case.
    if (module && module->name() == moduleName) return true;
  }
  return false;
}

bool AssetModule::IsExistModuleInList(const AssetModuleList* moduleList, const std::string& moduleName) {
  return moduleList && IsExistModuleInList(*moduleList, moduleName);
}

std::string AssetModule::GetModulePath(const std::string& moduleName) {
  return GetModulePath(moduleName, Utility::GetLocalRootPath());
}

std::string AssetModule::GetModulePath(const std::string& moduleName, const std::string& localRoot) {
  return Utility::Combine(localRoot, moduleName);
}

bool AssetModule::IsDownloadedSpecificModule(const std::string& moduleName) {
  return IsDownloadedSpecificModule(moduleName, Utility::GetLocalRootPath());
}

bool AssetModule::IsDownloadedSpecificModule(const std::string& moduleName, const std::string& localRoot) {
  std::error_code ec;
  // Only the folder's existence is tested, not the files in it. A plain file of that name or a
  // failed query gives false.
  return std::filesystem::is_directory(GetModulePath(moduleName, localRoot), ec);
}

}  // namespace AssetsManager::AssetsUpdate::Manifests

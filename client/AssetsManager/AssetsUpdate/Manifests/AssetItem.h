// One file entry of a version file: where the file lives, how big it is, its MD5, and (in an
// update plan) what to do with it. Also the difference of two entry lists, which is the update
// plan from what is held to what should be held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AssetsManager::AssetsUpdate::Manifests {

class AssetItem;

// Entry lists hold shared entries so that an entry keeps its identity wherever it is listed.
using AssetItemList = std::vector<std::shared_ptr<AssetItem>>;

class AssetItem {
 public:
  enum class EResAction : int32_t { None = 0, Add = 1, Modify = 2, Delete = 3 };

  // The value's name, as written in the "action" attribute.
  static const char* ActionName(EResAction action);
  // Exact-case names only; anything else gives no value.
  static std::optional<EResAction> ParseAction(std::string_view text);

  std::string name;
  int64_t size = -1;
  std::string md5;
  std::string url;
  std::string type;
  EResAction action = EResAction::None;
  // The file's SHA-256 (lower-case hexadecimal) when its entry lists one ("sha256"); empty
  // otherwise. Checked on download when the version file's signature was verified.
  std::string sha256;

  AssetItem() = default;
  AssetItem(std::string name, int64_t size, std::string md5, std::string url, std::string type);

  // Whether both entries describe the same file: same name and same type. While the local script
  // folder is missing, no script entry (a name holding ".lua") matches anything, so every script
  // is planned for download.
  bool IsSameItem(const std::shared_ptr<AssetItem>& item) const;
  bool IsSameItem(const std::shared_ptr<AssetItem>& item, const std::string& localRoot) const;

  // Equal when both are null, unequal when exactly one is; otherwise the same file with the same
  // size and md5.
  static bool Equals(const std::shared_ptr<AssetItem>& l, const std::shared_ptr<AssetItem>& r);
  bool Equals(const std::shared_ptr<AssetItem>& obj) const;
  friend bool operator==(const AssetItem& l, const AssetItem& r);

  int32_t GetHashCode() const;

  std::string LocalUri() const;
  std::string LocalUri(const std::string& localRoot) const;
  std::string RemoteUri() const;
  std::string FullName() const { return name; }
  std::string ShortName() const;
  std::string ToString() const;

  // Bytes to download for a plan: the sizes of its Add and Modify entries.
  static int64_t GetUpdateSize(const AssetItemList& assets);

  // The update plan from left (held) to right (wanted): additions in right order, then
  // modifications in left order, then deletions in left order. The listed entries are the input
  // objects, with their action overwritten. Null entries inside the lists are skipped. The
  // script-folder rule is read from the running player's local root, or from localRoot.
  static AssetItemList Differ(const AssetItemList& leftAssets, const AssetItemList& rightAssets);
  static AssetItemList Differ(const AssetItemList& leftAssets, const AssetItemList& rightAssets,
                              const std::string& localRoot);
  // A null list logs an error and gives an empty plan.
  static AssetItemList Differ(const AssetItemList* leftAssets, const AssetItemList* rightAssets);
  static AssetItemList Differ(const AssetItemList* leftAssets, const AssetItemList* rightAssets,
                              const std::string& localRoot);

 private:
  // Whether the script folder exists, under the running player's local root or under localRoot.
  static bool ExistLocalLuaFolder();
  static bool ExistLocalLuaFolder(const std::string& localRoot);
  static AssetItemList DifferWith(const AssetItemList& leftAssets, const AssetItemList& rightAssets,
                                  bool localLuaFolderExists);
  bool IsSameItemWith(const AssetItem& item, bool localLuaFolderExists) const;
};

}  // namespace AssetsManager::AssetsUpdate::Manifests

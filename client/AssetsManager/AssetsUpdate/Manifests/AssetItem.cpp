/*
 * Compares the file entries of two lists and works out which files must be fetched, replaced or
 * removed. The public Differ overloads and the equality checks first settle whether the local
 * script folder exists, then pass the answer to DifferWith or IsSameItemWith, so a whole plan
 * rests on a single disk check. DifferWith indexes both lists by name and type, then marks and
 * collects the caller's own entry objects. GetUpdateSize reads those marks, so actions must be set
 * before it is called.
 */
#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"

#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Manifests {
namespace {

// The text may stand anywhere in the name and its case matters: "a.lua.txt" counts as a script,
// "a.LUA" does not.
bool IsScriptName(const std::string& name) { return name.find(".lua") != std::string::npos; }

// A backslash separates folders on Windows only; elsewhere it is an ordinary character of a file
// name.
bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// An entry identified by name and type; the views point into entries that outlive the lookup.
struct EntryKey {
  std::string_view name;
  std::string_view type;
  bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
  size_t operator()(const EntryKey& k) const {
    const size_t h = std::hash<std::string_view>{}(k.name);
    // The name's hash is shifted and mixed before the XOR, so name and type are not
    // interchangeable. A bare XOR would give 0 for every entry whose name equals its type.
    return h ^ (std::hash<std::string_view>{}(k.type) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

}  // namespace

const char* AssetItem::ActionName(EResAction action) {
  switch (action) {
    case EResAction::None: return "None";
    case EResAction::Add: return "Add";
    case EResAction::Modify: return "Modify";
    case EResAction::Delete: return "Delete";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return "None";
}

// No value keeps unknown text apart from a genuine "None". The four names must stay in step with
// ActionName, or written actions can't be read back.
std::optional<AssetItem::EResAction> AssetItem::ParseAction(std::string_view text) {
  if (text == "None") return EResAction::None;
  if (text == "Add") return EResAction::Add;
  if (text == "Modify") return EResAction::Modify;
  if (text == "Delete") return EResAction::Delete;
  return std::nullopt;
}

AssetItem::AssetItem(std::string name, int64_t size, std::string md5, std::string url, std::string type)
    : name(std::move(name)), size(size), md5(std::move(md5)), url(std::move(url)), type(std::move(type)) {}

bool AssetItem::ExistLocalLuaFolder() {
  std::error_code ec;
  // With the error code overload, a path that can't be queried counts as a missing folder instead
  // of throwing.
  return std::filesystem::is_directory(Utility::GetLocalLuaFilePath(), ec);
}

bool AssetItem::ExistLocalLuaFolder(const std::string& localRoot) {
  std::error_code ec;
  return std::filesystem::is_directory(Utility::Combine(localRoot, "main", "lua"), ec);
}

bool AssetItem::IsSameItemWith(const AssetItem& item, bool localLuaFolderExists) const {
  // Testing this entry's name is enough: the next check requires equal names, so the other entry
  // is then a script too.
  if (!localLuaFolderExists && IsScriptName(name)) return false;
  if (name != item.name) return false;
  return type == item.type;
}

bool AssetItem::IsSameItem(const std::shared_ptr<AssetItem>& item) const {
  if (!item) return false;
  return IsSameItemWith(*item, ExistLocalLuaFolder());
}

bool AssetItem::IsSameItem(const std::shared_ptr<AssetItem>& item, const std::string& localRoot) const {
  if (!item) return false;
  return IsSameItemWith(*item, ExistLocalLuaFolder(localRoot));
}

// Each comparison queries the disk for the script folder. While that folder is missing, a script
// entry is unequal even to itself.
bool operator==(const AssetItem& l, const AssetItem& r) {
  return l.IsSameItemWith(r, AssetItem::ExistLocalLuaFolder()) && l.size == r.size && l.md5 == r.md5;
}

bool AssetItem::Equals(const std::shared_ptr<AssetItem>& l, const std::shared_ptr<AssetItem>& r) {
  if (!l && !r) return true;
  if (!l || !r) return false;
  return *l == *r;
}

bool AssetItem::Equals(const std::shared_ptr<AssetItem>& obj) const {
  if (!obj) return false;
  return *this == *obj;
}

// Size and md5 are left out, so entries of the same file share a hash whatever their content. The
// upper 32 bits are folded into the lower ones so that both halves count: 0x0000000100000002
// becomes 3.
int32_t AssetItem::GetHashCode() const {
  const size_t h = std::hash<std::string>{}(name) ^ std::hash<std::string>{}(type);
  return static_cast<int32_t>(static_cast<uint32_t>(h ^ (h >> 32)));
}

std::string AssetItem::LocalUri() const { return LocalUri(Utility::GetLocalRootPath()); }

std::string AssetItem::LocalUri(const std::string& localRoot) const {
  return Utility::Combine(localRoot, name);
}

std::string AssetItem::RemoteUri() const { return Utility::Combine(url, name); }

// Walks back from the end to the last separator: "a/b.txt" gives "b.txt", a name without separator
// comes back whole, and one ending in a separator gives an empty string.
std::string AssetItem::ShortName() const {
  size_t pos = name.size();
  while (pos > 0 && !IsPathSeparator(name[pos - 1])) --pos;
  return name.substr(pos);
}

std::string AssetItem::ToString() const {
  // "Name：{0}，Action：{1}， Size：{2}，Type： {3},  MD5:{4}, URL:{5}"
  return "Name：" + name + "，Action：" + ActionName(action) + "， Size：" + std::to_string(size) + "，Type： " + type +
         ",  MD5:" + md5 + ", URL:" + url;
}

int64_t AssetItem::GetUpdateSize(const AssetItemList& assets) {
  // Summed in unsigned arithmetic: sizes come from outside, and an absurd total must wrap like a
  // plain 64-bit sum rather than overflow.
  uint64_t total = 0;
  for (const auto& item : assets) {
    // Deletions and unmarked entries cost no download: Add 10, Modify 5 and Delete 7 give 15.
    if (item && (item->action == EResAction::Add || item->action == EResAction::Modify)) {
      total += static_cast<uint64_t>(item->size);
    }
  }
  return static_cast<int64_t>(total);
}

AssetItemList AssetItem::Differ(const AssetItemList& leftAssets, const AssetItemList& rightAssets) {
  return DifferWith(leftAssets, rightAssets, ExistLocalLuaFolder());
}

AssetItemList AssetItem::Differ(const AssetItemList& leftAssets, const AssetItemList& rightAssets,
                                const std::string& localRoot) {
  return DifferWith(leftAssets, rightAssets, ExistLocalLuaFolder(localRoot));
}

AssetItemList AssetItem::Differ(const AssetItemList* leftAssets, const AssetItemList* rightAssets) {
  // A null list is not an empty one: an empty left list plans every right entry as an addition, a
  // null one plans nothing.
  if (!leftAssets || !rightAssets) {
    engine::Log::Error("leftAssets or leftAssets is null");
    return {};
  }
  return Differ(*leftAssets, *rightAssets);
}

AssetItemList AssetItem::Differ(const AssetItemList* leftAssets, const AssetItemList* rightAssets,
                                const std::string& localRoot) {
  if (!leftAssets || !rightAssets) {
    engine::Log::Error("leftAssets or leftAssets is null");
    return {};
  }
  return Differ(*leftAssets, *rightAssets, localRoot);
}

// Two entries match when name and type are equal, except that script entries match nothing
// while the local script folder is missing. Indexing each side by (name, type) once gives the
// same additions, first-match modifications and deletions as comparing every pair, in linear time.
AssetItemList AssetItem::DifferWith(const AssetItemList& leftAssets, const AssetItemList& rightAssets,
                                    bool localLuaFolderExists) {
  auto matchable = [&](const AssetItem& item) { return localLuaFolderExists || !IsScriptName(item.name); };

  // The keys borrow the name and type strings of the entries. That holds because the lists stay
  // alive during the call and only the action of an entry is written below.
  std::unordered_set<EntryKey, EntryKeyHash> leftKeys;
  leftKeys.reserve(leftAssets.size());
  for (const auto& l : leftAssets) {
    if (l && matchable(*l)) leftKeys.insert(EntryKey{l->name, l->type});
  }
  // First right entry of each (name, type): the one a modification refers to.
  std::unordered_map<EntryKey, const std::shared_ptr<AssetItem>*, EntryKeyHash> firstRight;
  firstRight.reserve(rightAssets.size());
  for (const auto& r : rightAssets) {
    // try_emplace leaves an existing key alone, which is what keeps the first of several
    // duplicates. The stored pointer refers to an element of rightAssets, so that vector must not
    // change while the map is in use.
    if (r && matchable(*r)) firstRight.try_emplace(EntryKey{r->name, r->type}, &r);
  }

  AssetItemList added;
  AssetItemList modified;
  AssetItemList deleted;
  for (const auto& r : rightAssets) {
    if (!r) continue;
    // Unmatchable scripts pass straight through here, and the deletion loop does the same on the
    // left. With the script folder missing, a script held by both lists is therefore planned
    // twice, as an Add of the right object and a Delete of the left one.
    if (!matchable(*r) || !leftKeys.contains(EntryKey{r->name, r->type})) {
      r->action = EResAction::Add;
      added.push_back(r);
    }
  }
  for (const auto& l : leftAssets) {
    if (!l || !matchable(*l)) continue;
    auto found = firstRight.find(EntryKey{l->name, l->type});
    if (found == firstRight.end()) continue;
    const std::shared_ptr<AssetItem>& r = *found->second;
    // The right object is listed because it carries the wanted size and md5. With left size 10 and
    // right size 12 the right entry becomes Modify; when both size and md5 agree, the entry joins
    // no part and keeps its earlier action.
    if (l->size != r->size || l->md5 != r->md5) {
      r->action = EResAction::Modify;
      modified.push_back(r);
    }
  }
  for (const auto& l : leftAssets) {
    if (!l) continue;
    if (!matchable(*l) || !firstRight.contains(EntryKey{l->name, l->type})) {
      // Deletions mark the left object, since no right entry matches it.
      l->action = EResAction::Delete;
      deleted.push_back(l);
    }
  }

  AssetItemList result;
  result.reserve(added.size() + modified.size() + deleted.size());
  // The order of the parts fixes the order of the plan. Moving the pointers avoids reference count
  // changes, and the three lists are not read again afterwards.
  for (auto* part : {&added, &modified, &deleted}) {
    result.insert(result.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
  }
  return result;
}

}  // namespace AssetsManager::AssetsUpdate::Manifests

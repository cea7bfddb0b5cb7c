// The folders below the local root that one content update writes in, each looked at once and
// then held open (engine::FolderHandle), so that an entry's file costs no folder checks: it is
// made, renamed over its target and removed in the held folder by name.
//
// A folder is reached from the root one part at a time with openat(O_NOFOLLOW | O_DIRECTORY): a
// link or a file where a folder should be is refused (std::runtime_error, "Refusing <file>: <folder>
// is a symbolic link" / "... is not a folder"), exactly as Utility::PrepareFileBelowRoot refuses
// it; a missing one is made owner-only (Make) or means there is nothing there (Find). Whatever
// replaces a held folder's path later cannot redirect a write: the descriptor names the folder
// that was checked.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/util/FolderHandle.h"

namespace AssetsManager {

class LocalFolders {
 public:
  // root: the local root (Utility::GetLocalRootPath()); opened at the first use.
  explicit LocalFolders(std::string root) : root_(std::move(root)) {}

  // The folder holding `file` (a path below the root), each folder on the way made when missing.
  std::shared_ptr<const engine::FolderHandle> Make(const std::string& file) { return Open(file, true); }
  // The same without making any: none when a folder on the way is missing.
  std::shared_ptr<const engine::FolderHandle> Find(const std::string& file) { return Open(file, false); }

  // Forgets every held folder (those still in use stay open until their last user goes).
  void Clear() { held_.clear(); }

 private:
  std::shared_ptr<const engine::FolderHandle> Open(const std::string& file, bool make);
  std::shared_ptr<const engine::FolderHandle> Root();

  std::string root_;
  // Held folders by path, the root under "".
  std::unordered_map<std::string, std::shared_ptr<const engine::FolderHandle>> held_;
};

}  // namespace AssetsManager

/*
 * Sets fixed permission bits on written files and newly made folders, handing failures back
 * through `ec`.
 */
#include "host/content/ServedFiles.h"

#include <vector>

namespace host::content {

namespace fs = std::filesystem;

void MakeServedFolders(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<fs::path> missing;
  // Collects missing folders from the deepest up; a relative path ends at its empty parent, an
  // absolute one at the root.
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Reversed so parents come first: with only a present, a/b is made before a/b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    fs::create_directory(*it, ec);
    if (ec) return;
    fs::permissions(*it, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, ec);
    if (ec) return;
  }
}

void MakeServed(const fs::path& file, std::error_code& ec) {
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace, ec);
}

}  // namespace host::content

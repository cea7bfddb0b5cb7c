// `quillmere-content diff LOCAL REMOTE`: prints the update plan from a local version file to a
// remote one, module by module, as the client's asset version comparison plans it. The local root
// is the folder that holds LOCAL, so the script-folder rule looks at "main/lua" beside it.
//
// Output, one line per planned entry: `ACTION MODULE NAME SIZE MD5`; then `DeleteModule MODULE`
// for each module of LOCAL that REMOTE lacks. Exit code 0; 2 when a file cannot be read.
#include <malloc.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::AssetModule;
using AssetsManager::AssetsUpdate::Manifests::Manifest;

constexpr int kUnreadable = 2;

std::shared_ptr<Manifest> Load(const std::string& path, const char* which) {
  auto manifest = Manifest::LoadFromFile(path);
  if (!manifest) std::cerr << "quillmere-content diff: cannot read the " << which << " version file " << path << "\n";
  return manifest;
}

int RunDiff(const std::string& localPath, const std::string& remotePath) {
  // Two whole documents and their entries are built and dropped at once: grow the heap in large
  // steps and keep what is freed, instead of asking the kernel for memory a few pages at a time.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const auto local = Load(localPath, "local");
  if (!local) return kUnreadable;
  const auto remote = Load(remotePath, "remote");
  if (!remote) return kUnreadable;

  std::string localRoot = std::filesystem::path(localPath).parent_path().string();
  if (localRoot.empty()) localRoot = ".";

  std::string plan;
  try {
    for (const std::string& moduleName : remote->GetModuleNames()) {
      auto left = local->ExistModule(moduleName) ? std::make_shared<AssetModule>(moduleName, local)
                                                 : std::make_shared<AssetModule>(moduleName);
      auto right = std::make_shared<AssetModule>(moduleName, remote);
      for (const auto& item : AssetModule::Differ(left, right, localRoot)) {
        plan += AssetItem::ActionName(item->action);
        plan += ' ';
        plan += moduleName;
        plan += ' ';
        plan += item->name;
        plan += ' ';
        plan += std::to_string(item->size);
        plan += ' ';
        plan += item->md5;
        plan += '\n';
      }
    }
    for (const std::string& moduleName : local->GetModuleNames()) {
      if (!remote->ExistModule(moduleName)) plan += "DeleteModule " + moduleName + "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content diff: " << e.what() << "\n";
    return kUnreadable;
  }
  std::cout << plan << std::flush;
  return 0;
}

}  // namespace

CommandRun AddDiffCommand(CLI::App& app) {
  CLI::App* diff = app.add_subcommand("diff", "Print the update plan from a local version file to a remote one");
  auto localPath = std::make_shared<std::string>();
  auto remotePath = std::make_shared<std::string>();
  diff->add_option("LOCAL", *localPath, "The version file held (its folder is the local root)")->required();
  diff->add_option("REMOTE", *remotePath, "The version file to update to")->required();
  return [localPath, remotePath] { return RunDiff(*localPath, *remotePath); };
}

}  // namespace host::content

// `quillmere-content diff LOCAL REMOTE`: prints the update plan from a local version file to a
// remote one, module by module, as the client's asset version comparison plans it. The local root
// is the folder that holds LOCAL, so the script-folder rule looks at "main/lua" beside it.
//
// Output, one line per planned entry: `ACTION MODULE NAME SIZE MD5`; then `DeleteModule MODULE`
// for each module of LOCAL that REMOTE lacks. What the client refuses is shown as such: an entry
// whose name is not a plain relative path (the client fails the update when it reaches it) as
// `Refused ACTION MODULE NAME SIZE MD5`, a module whose name is not a plain folder name (the
// client neither plans nor deletes it) as `RefusedModule MODULE` in place of its entries or its
// deletion. Names and checksums come from the files: backslashes and control characters in them
// are printed escaped (\\, \n, \r, \t, \xHH), so every line is one plan line.
//
// Exit code 0; 1 when the plan holds something the client refuses; 2 when a file cannot be read.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/Utility.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::AssetModule;
using AssetsManager::AssetsUpdate::Manifests::Manifest;

constexpr int kRefused = 1;
constexpr int kUnreadable = 2;

// Appends `text` with backslashes and control characters escaped.
void AppendEscaped(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
}

std::shared_ptr<Manifest> Load(const std::string& path, const char* which) {
  auto manifest = Manifest::LoadFromFile(path);
  if (!manifest) std::cerr << "quillmere-content diff: cannot read the " << which << " version file " << path << "\n";
  return manifest;
}

// Grows the heap by its top pad now and asks for that part in huge pages (a hint the system may
// ignore): the entries of two big documents then cost a few hundred page faults instead of ten
// thousand, a sixth of the run.
void UseHugePagesForTheHeap() {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto before = reinterpret_cast<uintptr_t>(::sbrk(0));
  void* grow = std::malloc(1 << 20);
  asm volatile("" : : "r"(grow) : "memory");  // the allocation must happen: it is what grows the heap
  const auto top = reinterpret_cast<uintptr_t>(::sbrk(0));
  std::free(grow);  // stays in the heap (below the trim threshold)
  const uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1), to = top & ~(kHuge - 1);
  if (before != static_cast<uintptr_t>(-1) && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

int RunDiff(const std::string& localPath, const std::string& remotePath) {
  // Two whole documents and their entries are built and dropped at once: grow the heap in large
  // steps and keep what is freed, instead of asking the kernel for memory a few pages at a time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most the allocator accepts (it refuses 64 MiB)
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  UseHugePagesForTheHeap();
  const auto local = Load(localPath, "local");
  if (!local) return kUnreadable;
  const auto remote = Load(remotePath, "remote");
  if (!remote) return kUnreadable;

  std::string localRoot = std::filesystem::path(localPath).parent_path().string();
  if (localRoot.empty()) localRoot = ".";

  std::string plan;
  size_t refused = 0;
  auto refuseModule = [&](const std::string& moduleName) {
    plan += "RefusedModule ";
    AppendEscaped(plan, moduleName);
    plan += '\n';
    ++refused;
  };
  try {
    for (const std::string& moduleName : remote->GetModuleNames()) {
      if (!AssetsManager::Utility::IsPlainFolderName(moduleName)) {
        refuseModule(moduleName);
        continue;
      }
      auto left = local->ExistModule(moduleName) ? std::make_shared<AssetModule>(moduleName, local)
                                                 : std::make_shared<AssetModule>(moduleName);
      auto right = std::make_shared<AssetModule>(moduleName, remote);
      for (const auto& item : AssetModule::Differ(left, right, localRoot)) {
        if (!AssetsManager::Utility::IsSafeRelativePath(item->name)) {
          plan += "Refused ";
          ++refused;
        }
        plan += AssetItem::ActionName(item->action);
        plan += ' ';
        AppendEscaped(plan, moduleName);
        plan += ' ';
        AppendEscaped(plan, item->name);
        plan += ' ';
        plan += std::to_string(item->size);
        plan += ' ';
        AppendEscaped(plan, item->md5);
        plan += '\n';
      }
    }
    for (const std::string& moduleName : local->GetModuleNames()) {
      if (remote->ExistModule(moduleName)) continue;
      if (!AssetsManager::Utility::IsPlainFolderName(moduleName)) {
        refuseModule(moduleName);
        continue;
      }
      plan += "DeleteModule ";
      AppendEscaped(plan, moduleName);
      plan += '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content diff: " << e.what() << "\n";
    return kUnreadable;
  }
  std::cout << plan << std::flush;
  if (refused > 0) {
    std::cerr << "quillmere-content diff: " << refused
              << " plan lines name entries or modules that the client refuses (lines starting with Refused)\n";
    return kRefused;
  }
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

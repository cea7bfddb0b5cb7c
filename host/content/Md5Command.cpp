// quillmere-content md5 FILE...: size and MD5 of files, as the update checks them.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AssetsManager/Utility.h"
#include "host/content/Commands.h"

namespace host::content {

CommandRun AddMd5Command(CLI::App& app) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* cmd = app.add_subcommand("md5", "Print MD5  SIZE  PATH for each file");
  cmd->add_option("files", *files, "Files to hash")->required();
  return [files]() {
    int status = 0;
    for (const auto& path : *files) {
      int64_t size = 0;
      std::string md5;
      bool ok = false;
      try {
        ok = AssetsManager::Utility::GetFileInfo(path, size, md5);
      } catch (const std::exception& e) {
        std::cerr << "quillmere-content: " << path << ": " << e.what() << "\n";
        status = 1;
        continue;
      }
      if (!ok) {
        std::cerr << "quillmere-content: " << path << ": no such file\n";
        status = 1;
        continue;
      }
      std::cout << md5 << "  " << size << "  " << path << "\n";
    }
    return status;
  };
}

}  // namespace host::content

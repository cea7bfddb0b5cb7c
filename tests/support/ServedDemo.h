// A copy of the built demo server content (version 1.0.1 with its update notes) served by a real
// nginx, its version file's item addresses pointing at that nginx.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/Nginx.h"
#include "support/TestPlayer.h"

namespace tests {

class ServedDemoContent {
 public:
  ServedDemoContent();
  // The served version file of the platform folder, to edit before the update reads it.
  std::filesystem::path versionFile() const;
  // The version-file base address ("http://127.0.0.1:PORT/DomesticVersion").
  std::string baseUrl() const { return server->url() + "/DomesticVersion"; }
  // Replaces the listed checksum of one entry (a wrong one makes its download fail its check).
  void SetListedMd5(const std::string& entryName, const std::string& md5);

  TempDir cdn;
  std::unique_ptr<NginxServer> server;
};

}  // namespace tests

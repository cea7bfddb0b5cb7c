// A copy of the built demo server content (version 1.0.1 with its update notes) served by a real
// nginx, its version file's item addresses pointing at that nginx (signed again with the build's
// signing key when the content is signed).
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

  // Replaces the served version file (and, for signed content, signs it again).
  void WriteVersionFile(const std::string& xml);

  TempDir cdn;
  std::unique_ptr<NginxServer> server;
};

// Signs a changed copy of the demo's served version file again with the build's signing key, as
// its publisher would, when the built content is signed (a signature lies beside it).
void ResignServedVersionFile(const std::filesystem::path& versionFile);

}  // namespace tests

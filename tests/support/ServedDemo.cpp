/*
 * Copies the built server content into a temporary folder, starts nginx on the copy and points the
 * version file's addresses at that server. The rewrite has to follow the start, because the port
 * is known only then. Changes to the version file go through WriteVersionFile, which writes the
 * text first and then renews the signature over it.
 */
#include "support/ServedDemo.h"

#include <stdexcept>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "BuildSettings.h"

namespace tests {
namespace fs = std::filesystem;

ServedDemoContent::ServedDemoContent() {
  const fs::path built = fs::path(QM_BINARY_DIR) / "cdn";
  if (!fs::is_directory(built)) throw std::runtime_error("the demo's server content is not built");
  fs::copy(built, cdn.path(), fs::copy_options::recursive);
  server = std::make_unique<NginxServer>(cdn.path());
  std::string xml = ReadFile(versionFile());
  const std::string from = BuildSettings::kResUrl, to = baseUrl();
  // The search goes on after the inserted text, so an address that itself contained the old one
  // would not be replaced endlessly.
  for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
    xml.replace(at, from.size(), to);
  WriteVersionFile(xml);
}

// Signs the bytes on disk, so the new text must already be written. Nothing happens without an
// existing signature file or with an empty key path.
void ResignServedVersionFile(const fs::path& versionFile) {
  const fs::path signature = versionFile.string() + AssetsManager::AssetsUpdate::kSignatureSuffix;
  if (fs::exists(signature) && *QM_CONTENT_SIGNING_KEY)
    WriteFile(signature,
              AssetsManager::AssetsUpdate::SignContent(ReadFile(QM_CONTENT_SIGNING_KEY), ReadFile(versionFile)));
}

void ServedDemoContent::WriteVersionFile(const std::string& xml) {
  WriteFile(versionFile(), xml);
  ResignServedVersionFile(versionFile());
}

fs::path ServedDemoContent::versionFile() const { return cdn.path() / "DomesticVersion" / "Android" / "version.xml"; }

void ServedDemoContent::SetListedMd5(const std::string& entryName, const std::string& md5) {
  std::string xml = ReadFile(versionFile());
  const size_t entry = xml.find("name=\"" + entryName + "\"");
  if (entry == std::string::npos) throw std::runtime_error("no entry " + entryName);
  const size_t at = xml.find("md5=\"", entry);
  // The 5 is the length of md5=" with its quote. With that text at 10 and the value abc, the value
  // starts at 15, the closing quote is at 18, and 18 - 10 - 5 = 3 characters are replaced.
  xml.replace(at + 5, xml.find('"', at + 5) - at - 5, md5);
  WriteVersionFile(xml);
}

}  // namespace tests

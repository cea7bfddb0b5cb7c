// Signed content against a real web server (nginx on loopback). With content keys in the package,
// the update takes a server's version file only with a signature that one of the keys verifies,
// checks every listed SHA-256 beside the MD5, and still never goes back to an older content
// version. Whatever it refuses leaves the data folder as it was: no remote copy, no content file,
// no temporary file, the local version file unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "engine/app/Log.h"
#include "integration/update/UpdateFixture.h"

namespace tests {
namespace {

using namespace AssetsManager::AssetsUpdate;
namespace fs = std::filesystem;

ContentVersion Content(const std::string& version, std::map<std::string, std::string> files) {
  ContentVersion c;
  c.version = version;
  c.listSha256 = true;
  c.modules["main"] = std::move(files);
  return c;
}

std::string ShaOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexDigest();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SignedContentTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetPackage(Content("1.0.0", {{"main/a.txt", "a v0"}}));
    TrustKeys({studio.publicPem});
  }

  // The package's content keys, then a new launch that reads them.
  void TrustKeys(const std::vector<std::string>& pems) {
    std::string text;
    for (const auto& pem : pems) text += pem;
    WriteFile(packageDir.path() / "Resources" / "ContentKeys.pem", text);
    Relaunch();
  }

  fs::path ServedFile() const { return ServerDir() / "version.xml"; }
  fs::path ServedSignature() const { return ServerDir() / "version.xml.sig"; }

  // Publishes `c` with the signature of its version file by `key`.
  void PublishSigned(const ContentVersion& c, const ContentKeyPair& key) {
    Publish(c);
    WriteFile(ServedSignature(), SignContent(key.privatePem, ReadFile(ServedFile())));
  }

  // Every file of the data folder but this run's remote copy and the preferences: path -> bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(localRoot())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = e.path().lexically_relative(localRoot()).generic_string();
      if (rel == "version.xml.remote" || rel.rfind("preferences.sqlite", 0) == 0) continue;
      files[rel] = ReadFile(e.path());
    }
    return files;
  }

  ContentKeyPair studio = GenerateContentKeyPair();
  ContentKeyPair other = GenerateContentKeyPair();
};

TEST_F(SignedContentTest, RefusesWhatTheKeysDoNotVouchForAndWritesNothing) {
  // The device holds signed content 1.0.1.
  PublishSigned(Content("1.0.1", {{"main/a.txt", "a v1"}}), studio);
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  ASSERT_EQ(ReadFile(LocalFile("main/a.txt")), "a v1");
  const auto held = Snapshot();
  ASSERT_EQ(Manifests::Manifest::LoadFromFile(LocalFile("version.xml"))->GetVersion(), "1.0.1");

  const ContentVersion next = Content("1.0.2", {{"main/a.txt", "a v2"}, {"main/b.txt", "b v2"}});
  // Only the new entry changes, so that nothing else is applied before it is refused.
  ContentVersion wrongSha = Content("1.0.2", {{"main/a.txt", "a v1"}, {"main/b.txt", "b v2"}});
  wrongSha.sha256Override["main/b.txt"] = ShaOf("something else");
  const std::string unsignedRefusal = "The signature of the version file did not verify";

  struct Case {
    const char* name;
    std::function<void()> publish;
    ECompleteResult result;
    const char* logged;  // an error line holding this text
  };
  const std::vector<Case> cases = {
      {"a version file changed after it was signed",
       [&] {
         PublishSigned(next, studio);
         std::string xml = ReadFile(ServedFile());
         xml.replace(xml.find("1.0.2"), 5, "1.0.3");
         WriteFile(ServedFile(), xml);
       },
       ECompleteResult::AppVersionComparisonFailed, unsignedRefusal.c_str()},
      {"the signature of another version file",
       [&] {
         Publish(next);
         WriteFile(ServedSignature(), SignContent(studio.privatePem, VersionXml(Content("1.0.2", {}), ServerUrl())));
       },
       ECompleteResult::AppVersionComparisonFailed, unsignedRefusal.c_str()},
      {"no signature", [&] { Publish(next); }, ECompleteResult::AppVersionComparisonFailed,
       unsignedRefusal.c_str()},
      {"a truncated signature",
       [&] {
         PublishSigned(next, studio);
         WriteFile(ServedSignature(), ReadFile(ServedSignature()).substr(0, 60));
       },
       ECompleteResult::AppVersionComparisonFailed, unsignedRefusal.c_str()},
      {"a signature by a key the package does not hold", [&] { PublishSigned(next, other); },
       ECompleteResult::AppVersionComparisonFailed, unsignedRefusal.c_str()},
      {"a signed entry whose SHA-256 is wrong while its MD5 is right", [&] { PublishSigned(wrongSha, studio); },
       ECompleteResult::DownloadFailed, "SHA-256 isn't match file of"},
      {"an older signed version file replayed",
       [&] { PublishSigned(Content("1.0.0", {{"main/a.txt", "a from 1.0.0"}, {"main/b.txt", "b old"}}), studio); },
       ECompleteResult::Success, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    Relaunch();
    engine::LogCapture log;
    const std::string before = server->accessLog();
    EXPECT_EQ(RunLink(), c.result);
    if (c.logged) {
      const auto errors = log.texts(engine::LogLevel::Error);
      EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                              [&](const std::string& e) { return e.find(c.logged) != std::string::npos; }))
          << "an error line says: " << c.logged;
    }
    EXPECT_EQ(Snapshot(), held) << "the data folder is as it was";
    EXPECT_FALSE(fs::exists(LocalFile("main/b.txt.qmpart")));
    if (c.result == ECompleteResult::AppVersionComparisonFailed) {
      EXPECT_FALSE(fs::exists(LocalFile("version.xml.remote"))) << "an unverified file never reaches the disk";
      const std::string during = server->accessLog().substr(before.size());
      EXPECT_EQ(Count(during, "GET /DomesticVersion/Android/main/"), 0) << "nothing was downloaded";
    }
    if (c.result == ECompleteResult::Success) {
      ASSERT_FALSE(infos.empty());
      EXPECT_FALSE(infos.back().hasUpdate) << "an older content version is never applied";
    }
  }
}

TEST_F(SignedContentTest, AnyTrustedKeyAcceptsAndListedDigestsAreChecked) {
  // Key rotation: the package trusts the old key and the new one; content signed with the new one.
  TrustKeys({other.publicPem, studio.publicPem});
  PublishSigned(Content("1.0.1", {{"main/a.txt", "a v1"}, {"main/b.txt", "b v1"}}), studio);
  engine::LogCapture log;
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_EQ(ReadFile(LocalFile("main/a.txt")), "a v1");
  EXPECT_EQ(ReadFile(LocalFile("main/b.txt")), "b v1");
  EXPECT_EQ(ReadFile(LocalFile("version.xml.remote")), ReadFile(ServedFile())) << "the verified bytes, as served";
  auto local = Manifests::Manifest::LoadFromFile(LocalFile("version.xml"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetVersion(), "1.0.1");
  for (const auto& entry : (*local)["main"]) {
    if (entry->name != "main/b.txt") continue;
    EXPECT_EQ(entry->sha256, ShaOf("b v1")) << "the local file keeps the digest";
  }
}

TEST_F(SignedContentTest, APackageWhoseKeysCannotBeReadRefusesEverything) {
  // A package meant to check signatures never quietly stops checking them.
  const std::string badBlock = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  for (const std::string& keys : {std::string("not a key"), studio.privatePem, studio.publicPem + badBlock}) {
    SCOPED_TRACE(keys);
    TrustKeys({keys});
    PublishSigned(Content("1.0.1", {{"main/a.txt", "a v1"}}), studio);
    engine::LogCapture log;
    EXPECT_EQ(RunLink(), ECompleteResult::AppVersionComparisonFailed);
    EXPECT_TRUE(log.ContainsSubstring(engine::LogLevel::Error, "the package's content keys cannot be read"));
    EXPECT_FALSE(fs::exists(LocalFile("version.xml.remote")));
    EXPECT_FALSE(fs::exists(LocalFile("main/a.txt")));
  }
}

TEST_F(SignedContentTest, APackageWithoutKeysTakesUnsignedContentAsBefore) {
  fs::remove(packageDir.path() / "Resources" / "ContentKeys.pem");
  Relaunch();
  ContentVersion c = Content("1.0.1", {{"main/a.txt", "a v1"}});
  c.sha256Override["main/a.txt"] = ShaOf("not checked without keys");
  Publish(c);
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_EQ(ReadFile(LocalFile("main/a.txt")), "a v1");
  EXPECT_EQ(Count(server->accessLog(), "version.xml.sig"), 0) << "no signature is asked for";
}

}  // namespace
}  // namespace tests

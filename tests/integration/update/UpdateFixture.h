// A device and a content server for update tests: a player (Android) with a package that holds a
// version file, and an nginx serving DomesticVersion/Android/ with a remote version file and the
// files it lists. The update link runs frame by frame on the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "support/Nginx.h"
#include "support/TestPlayer.h"

namespace tests {

// One version file: content version, app version and modules of name -> file content.
struct ContentVersion {
  std::string version = "1.0.0";
  std::string appVersion = "1.1.1";
  std::string appId = "com.corvane.quillmerecn";
  std::map<std::string, std::map<std::string, std::string>> modules;  // module -> (item name -> bytes)
  // Entries whose listed MD5 is replaced (to serve a file that does not match its entry).
  std::map<std::string, std::string> md5Override;
  // Entries whose listed size is replaced (a size that is wrong or no number at all).
  std::map<std::string, std::string> sizeOverride;
  // Entries list their SHA-256 too ("sha256"), replaced for the names in sha256Override.
  bool listSha256 = false;
  std::map<std::string, std::string> sha256Override;
};

// The XML of a version file for `c`, items with url `url`.
std::string VersionXml(const ContentVersion& c, const std::string& url);
std::string Md5Of(const std::string& bytes);
// An app package for the quillmere binary: the start scene (start-up object and network probe)
// and the package version file of `c`.
void WriteHeadlessPackage(const std::filesystem::path& package, const ContentVersion& c);

class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the package's version file (StreamingAssets/version.xml).
  void SetPackage(const ContentVersion& c);
  // Publishes `c` on the server: the remote version file and every file it lists.
  void Publish(const ContentVersion& c);
  // Starts the default link and runs frames until it completes (or the frame budget ends).
  std::optional<AssetsManager::AssetsUpdate::ECompleteResult> RunLink(
      AssetsManager::AssetsUpdate::EUserAction answer = AssetsManager::AssetsUpdate::EUserAction::Update,
      int maxFrames = 20000);
  // Runs frames of `frameSeconds` each until `done` holds or the budget ends, letting transfers
  // progress in between.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 20000);

  std::filesystem::path localRoot() const { return device->dataDir(); }
  std::string LocalFile(const std::string& name) const;
  std::filesystem::path ServerDir() const { return cdn.path() / "DomesticVersion" / "Android"; }
  std::string ServerUrl() const { return server->url() + "/DomesticVersion/Android"; }

  TempDir packageDir;
  TempDir cdn;
  std::unique_ptr<NginxServer> server;
  std::unique_ptr<TestPlayer> device;
  AssetsManager::AssetsUpdate::AssetsUpdateMgr* mgr = nullptr;

  // What the link raised.
  struct Info {
    AssetsManager::AssetsUpdate::EUpdateType type;
    bool hasUpdate;
    size_t modules;
  };
  std::vector<Info> infos;
  struct Process {
    std::string task;
    AssetsManager::AssetsUpdate::EUpdateResult result;
    float progress;
    float speed;
    std::string msg;
  };
  std::vector<Process> processes;
  std::vector<AssetsManager::AssetsUpdate::ECompleteResult> completions;
  AssetsManager::AssetsUpdate::EUserAction answer = AssetsManager::AssetsUpdate::EUserAction::Update;
  double frameSeconds = 1.0 / 60.0;  // manual clock advance per frame of RunLink and RunUntil

  // Makes a fresh device (a new launch) on the same folders.
  void Relaunch();

 private:
  void MakeDevice();
  TempDir dataDir_;
};

}  // namespace tests

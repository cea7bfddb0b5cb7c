/*
 * Runs the update task link against a package version file and server content that each test
 * writes itself, then checks the reported result, the announcements and the files left in the
 * local folder. The usual order is SetPackage and Publish, then Relaunch for a device with empty
 * records over the same data folder, then RunLink. State on disk carries over between launches, so
 * several tests build on what an earlier run left. A few tests step a single task, or the manager
 * frame by frame, where the whole link would hide the detail. The path test at the end needs no
 * device.
 */
#include <gtest/gtest.h>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsDecompression.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsValidation.h"
#include "AssetsManager/Utility.h"
#include "Common.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "integration/update/UpdateFixture.h"

namespace tests {
namespace {

using namespace AssetsManager::AssetsUpdate;
using Manifests::Manifest;

class TaskRulesTest : public UpdateFixture {};

// App version of the server against the package's: only a newer one announces an app update.
TEST_F(TaskRulesTest, AppVersionComparisons) {
  struct Case {
    std::string package, remote, appId;
    bool appUpdate;
  };
  // Besides plain ordering, the rows hold versions that cannot be compared ("1.1" has two parts,
  // "1.1.a" a part that is no number) and a newer version with an empty appId: 1.1.1 to 2.0.0
  // without an id announces no app update.
  const std::vector<Case> cases = {
      {"1.1.9", "1.2.0", "com.x", true},  {"1.1.1", "1.1.1", "com.x", false},
      {"1.1.1", "1.1", "com.x", false},    {"1.1.1", "2.0.0", "", false},
      {"1.1.1", "1.1.a", "com.x", false},  {"1.2.0", "1.1.9", "com.x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package + " -> " + c.remote + " id '" + c.appId + "'");
    ContentVersion pkg;
    pkg.appVersion = c.package;
    // Both sides share an empty module and the same content version, so nothing is left to
    // download and a row without an app update can end in Success.
    pkg.modules["main"] = {};
    ContentVersion remote = pkg;
    remote.appVersion = c.remote;
    remote.appId = c.appId;
    SetPackage(pkg);
    Publish(remote);
    Relaunch();
    // The fixture gives the Cancel answer only when an update is announced. A row with an app
    // update therefore ends in UserCancel, while the others are not asked and run to the end.
    const auto result = RunLink(EUserAction::Cancel, 600);
    ASSERT_TRUE(result);
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos[0].type == EUpdateType::App, c.appUpdate);
    EXPECT_EQ(*result, c.appUpdate ? ECompleteResult::UserCancel : ECompleteResult::Success);
  }
}

// Content version of the device against the server's: only a newer remote version is downloaded;
// an equal or older one never replaces the local content (no downgrade).
TEST_F(TaskRulesTest, ContentVersionComparisons) {
  struct Case {
    std::string local, remote;
    bool update;
  };
  // The pairs with 1.0.9 and 1.0.10 show that parts compare as numbers: as text, "1.0.10" would
  // sort before "1.0.9" and both rows would come out the other way round.
  const std::vector<Case> cases = {
      {"1.0.6", "1.0.5", false}, {"1.0.5", "1.0.5", false}, {"1.0.5", "1.0.6", true},
      {"1.0.10", "1.0.9", false}, {"1.0.9", "1.0.10", true}, {"2.0.0", "1.9.9", false},
      {"1.9.9", "2.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("local " + c.local + ", remote " + c.remote);
    ContentVersion local;
    local.version = c.local;
    local.modules["main"] = {{"main/a.txt", "local a"}};
    ContentVersion remote = local;
    remote.version = c.remote;
    // The bytes differ in every row, and so do the checksums. The rows without an update thus show
    // that the version decides, not a difference between the files.
    remote.modules["main"]["main/a.txt"] = "remote a";
    SetPackage(local);
    Publish(remote);
    // The device's own version file (after the first launch the package is no longer new to it).
    WriteFile(localRoot() / "version.xml", VersionXml(local, "unused"));
    // The rows share one data folder. 1.0.5 to 1.0.6 downloads this file, and without the removal
    // the next row, which expects no download, would find it left over. Removing a file that is
    // not there is no error.
    std::filesystem::remove(localRoot() / "main" / "a.txt");
    Relaunch();
    ASSERT_EQ(RunLink(), ECompleteResult::Success);
    // One announcement comes even when there is nothing to update; hasUpdate tells the two cases
    // apart. Relaunch emptied the list, so the count covers this row alone.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].type, EUpdateType::Assets);
    EXPECT_EQ(infos[0].hasUpdate, c.update);
    EXPECT_EQ(std::filesystem::exists(localRoot() / "main" / "a.txt"), c.update);
    auto after = Manifest::LoadFromFile((localRoot() / "version.xml").string());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->GetVersion(), c.update ? c.remote : c.local);
  }
}

// When the package is new to the device, the local version file is replaced and "main" cleared.
TEST_F(TaskRulesTest, FirstRunSetUpHappensOnlyForANewPackage) {
  ContentVersion pkg;
  pkg.version = "1.0.0";
  pkg.appVersion = "1.1.1";
  pkg.modules["main"] = {{"main/a.txt", "a"}};
  SetPackage(pkg);
  Publish(pkg);
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  // Kept for two uses: the byte-for-byte comparison below, and putting the local file back to app
  // version 1.1.1 before the app update step.
  const std::string packageText = ReadFile(packageDir.path() / "StreamingAssets" / "version.xml");
  EXPECT_EQ(ReadFile(localRoot() / "version.xml"), packageText) << "the package text, unchanged (no BOM)";
  EXPECT_TRUE(std::filesystem::is_directory(localRoot() / "main"));

  // Same package: nothing under main is touched.
  WriteFile(localRoot() / "main" / "downloaded.txt", "d");
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_TRUE(std::filesystem::exists(localRoot() / "main" / "downloaded.txt"));

  // A local version file whose app version cannot be compared: no set-up either.
  ContentVersion odd = pkg;
  odd.appVersion = "1.1";
  WriteFile(localRoot() / "version.xml", VersionXml(odd, "x"));
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_TRUE(std::filesystem::exists(localRoot() / "main" / "downloaded.txt"));

  // After an app update (package 1.2.0, local 1.1.1) the earlier downloads go.
  WriteFile(localRoot() / "version.xml", packageText);
  ContentVersion newer = pkg;
  newer.appVersion = "1.2.0";
  SetPackage(newer);
  // Server and package agree on 1.2.0, so no app update is announced and the link runs through to
  // Success.
  Publish(newer);
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "main" / "downloaded.txt"));
  EXPECT_EQ(Manifest::LoadFromFile((localRoot() / "version.xml").string())->GetAppVersion(), "1.2.0");

  // Cleared preferences: like a first launch.
  WriteFile(localRoot() / "main" / "downloaded.txt", "d");
  // Local and package versions are both 1.2.0 by now, so the cleared preferences are the only
  // thing left that can bring the set-up back. They must be cleared on the old device, before
  // Relaunch opens a new one over the same folder.
  Common::ClearPalyerData();
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "main" / "downloaded.txt"));
  EXPECT_EQ(device->player().preferences().GetInt("IsDecompression"), 1);
}

// A byte-order mark before the package's or the server's version file stays out of the local one,
// which is UTF-8 without one.
TEST_F(TaskRulesTest, NoByteOrderMarkReachesTheLocalVersionFile) {
  const std::string bom = "\xEF\xBB\xBF";
  ContentVersion pkg;
  pkg.modules["main"] = {};
  const std::string packageText = VersionXml(pkg, "unused-package-url");
  // Written directly because SetPackage puts no mark before the text. The server's file is
  // likewise overwritten after Publish.
  WriteFile(packageDir.path() / "StreamingAssets" / "version.xml", bom + packageText);
  Publish(pkg);
  WriteFile(ServerDir() / "version.xml", bom + VersionXml(pkg, ServerUrl()));
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_EQ(ReadFile(localRoot() / "version.xml"), packageText) << "the package text after its mark";

  // The first run took the local file from the package. A newer content version makes the second
  // run rewrite it from the server's file, the other way a mark could get in.
  ContentVersion next = pkg;
  next.version = "1.0.1";
  next.modules["main"] = {{"main/a.txt", "a"}};
  Publish(next);
  WriteFile(ServerDir() / "version.xml", bom + VersionXml(next, ServerUrl()));
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  const std::string local = ReadFile(localRoot() / "version.xml");
  EXPECT_NE(local.substr(0, 3), bom) << local;
  EXPECT_EQ(Manifest::LoadFromFile((localRoot() / "version.xml").string())->GetVersion(), "1.0.1");
}

TEST_F(TaskRulesTest, AnEmptyPackageVersionFileFailsTheSetUp) {
  WriteFile(packageDir.path() / "StreamingAssets" / "version.xml", "");
  ContentVersion remote;
  remote.modules["main"] = {};
  Publish(remote);
  EXPECT_EQ(RunLink(EUserAction::Update, 600), ECompleteResult::AppVersionComparisonFailed)
      << "the app check already needs the package file";

  // The set-up task on its own ends instead of stepping forever.
  Tasks::AssetsDecompression task;
  // The outcome starts as None, so a task that stops without reporting fails the check below
  // instead of passing unnoticed.
  std::pair<TaskResult, std::string> outcome{TaskResult::None, ""};
  task.onComplete = [&](TaskResult r, const std::string& m) { outcome = {r, m}; };
  // The condition itself steps the task, once per frame. The limit of 200 frames turns a task that
  // never ends into a failed expectation rather than a hang.
  RunUntil([&] { return !task.Step(); }, 200);
  EXPECT_EQ(outcome.first, TaskResult::Unknown);
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "version.xml"));
}

TEST_F(TaskRulesTest, AMalformedRemoteEntryFailsTheComparisonAndDropsBothFiles) {
  ContentVersion pkg;
  pkg.modules["main"] = {{"main/a.txt", "a"}};
  SetPackage(pkg);
  Publish(pkg);
  // This run leaves a valid local version.xml behind, so its absence at the end is the work of the
  // failed comparison.
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  // Version 1.0.1 with an entry that lacks its md5.
  WriteFile(ServerDir() / "version.xml",
            "<asset version=\"1.0.1\" appVersion=\"1.1.1\" appId=\"a\"><module name=\"main\" valid=\"true\" "
            "auto=\"true\" desc=\"\"><item name=\"main/a.txt\" type=\"file\" size=\"1\" url=\"u\"/></module></asset>");
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::VersionComparisonFailed);
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "version.xml"));
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "version.xml.remote"));
}

TEST_F(TaskRulesTest, AFailureReachesTheLinkOneFrameAfterItWasRecorded) {
  SetPackage(ContentVersion{});
  server->Stop();  // the package file reads, the remote one does not
  // The hook is set by hand because RunLink returns only once a completion has arrived, too late
  // to see the frame in which the error is recorded but not yet reported.
  const int hook = device->player().AddHook(engine::FramePhase::Early, [this] { mgr->Update(); });
  mgr->StartupDefaultTaskLink();
  ASSERT_TRUE(RunUntil([this] {
    return mgr->curTask() && mgr->curTask()->curError().first != TaskResult::None;
  }, 2000));
  EXPECT_TRUE(completions.empty()) << "recorded, not yet reported";
  // Exactly one more frame. The hook has to stay in place until after it, since it is what calls
  // the manager's Update.
  device->Step();
  device->player().RemoveHook(hook);
  ASSERT_EQ(completions.size(), 1u);
}

TEST_F(TaskRulesTest, OpenAppStoreFallsBackToTheConfiguredId) {
  // The capture has to exist before the call to see the message. Neither SetPackage nor Publish
  // was called, so there is no version file to take an app id from.
  engine::LogCapture cap;
  Tasks::AppUpdate::OpenAppStore();
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error,
                           "没有获取到远程和本地版本文件version.xml, 使用默认的APPID:com.corvane.quillmerecn"));
  ASSERT_EQ(device->player().application().openedUrls().size(), 1u);
  EXPECT_NE(device->player().application().openedUrls()[0].find(".apk"), std::string::npos);
}

TEST_F(TaskRulesTest, ValidationPassChecksEveryFile) {
  ContentVersion pkg;
  pkg.modules["main"] = {{"main/a.txt", "a"}, {"main/b.txt", "b"}};
  SetPackage(pkg);
  Publish(pkg);
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  // Package and server have the same version, so the run above downloaded neither file. Both are
  // written by hand, and only the bytes of b.txt depart from the manifest.
  WriteFile(localRoot() / "main" / "a.txt", "a");
  WriteFile(localRoot() / "main" / "b.txt", "tampered");
  // Steps a started validation to its end without running device frames. The handlers are attached
  // after the start but before the first Step, and 20 steps is the upper limit.
  auto run = [this](Tasks::AssetsValidation& v) {
    std::pair<TaskResult, std::string> outcome{TaskResult::None, ""};
    std::vector<float> progress;
    v.onComplete = [&](TaskResult r, const std::string& m) { outcome = {r, m}; };
    v.onProgress = [&](float p, float) { progress.push_back(p); };
    for (int i = 0; i < 20 && v.Step(); ++i) {
    }
    return std::make_pair(outcome, progress);
  };
  Tasks::AssetsValidation v;
  v.StartWithLocalVersionFile();
  auto [outcome, progress] = run(v);
  EXPECT_EQ(outcome.first, TaskResult::Unknown);
  EXPECT_EQ(outcome.second, "MD5 isn't match file of " + LocalFile("main/b.txt"));

  WriteFile(localRoot() / "main" / "b.txt", "b");
  // The failed task is left as it is; a new one reads the same local version file and starts its
  // progress from nothing.
  Tasks::AssetsValidation again;
  again.StartWithLocalVersionFile();
  auto [ok, steps] = run(again);
  EXPECT_EQ(ok.first, TaskResult::Complete);
  // One report per file, as the share checked so far: 1/2 = 0.5 after the first file and 2/2 = 1.0
  // after the second.
  EXPECT_EQ(steps, (std::vector<float>{0.5f, 1.0f}));
}

TEST(SafePathTest, OnlyPlainRelativePathsPass) {
  using AssetsManager::Utility;
  for (const char* ok : {"main/a.ab", "main/Android/ui/x.ab", "extra/e.txt", "a", "main/.hidden"})
    EXPECT_TRUE(Utility::IsSafeRelativePath(ok)) << ok;
  // Refused forms: empty, absolute, "." or ".." as a part, a drive letter with or without a slash,
  // backslashes, and an empty part in the middle or at the end. A leading dot in a name, as in
  // ".hidden" above, is allowed.
  for (const char* bad : {"", "/etc/passwd", "main/../../x", "..", "main/./a", "C:/x", "c:x", "main\\a", "a//b",
                          "main/", "\\\\server\\share"})
    EXPECT_FALSE(Utility::IsSafeRelativePath(bad)) << bad;
  // A folder name is a single path part, so "main/sub" fails here although it has the form of an
  // accepted relative path.
  EXPECT_TRUE(Utility::IsPlainFolderName("main"));
  EXPECT_FALSE(Utility::IsPlainFolderName("main/sub"));
  EXPECT_FALSE(Utility::IsPlainFolderName(".."));
}

}  // namespace
}  // namespace tests

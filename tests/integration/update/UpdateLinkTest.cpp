/*
 * Checks the update link inside the test process, frame by frame, against a real nginx. A typical
 * test describes package and server as ContentVersion values, writes them with SetPackage and
 * Publish, runs the link with RunLink, then looks at the recorded events, the local files, the
 * local version file and the server's access log. Relaunch stands for a new start of the app on
 * the same folders. Tests that need to act in the middle of a run call StartupDefaultTaskLink
 * themselves and step the frames.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include "BuildSettings.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "integration/update/UpdateFixture.h"

namespace tests {
namespace {

using namespace AssetsManager::AssetsUpdate;
using Manifests::AssetItem;
using Manifests::Manifest;
using Manifests::ManifestJournal;

// Set against ServerContent this gives one entry of each kind: a.ab is modified, new.ab added,
// old.ab deleted, while settings.json is equal on both sides.
ContentVersion PackageContent() {
  ContentVersion c;
  c.version = "1.0.0";
  c.modules["main"] = {{"main/Android/ui/a.ab", "bundle a v1"}, {"main/Android/ui/old.ab", "old bundle"},
                       {"main/config/settings.json", "{\"v\":1}"}};
  return c;
}

ContentVersion ServerContent() {
  ContentVersion c;
  c.version = "1.0.1";
  c.modules["main"] = {{"main/Android/ui/a.ab", "bundle a v2"}, {"main/Android/ui/new.ab", "new bundle"},
                       {"main/config/settings.json", "{\"v\":1}"}};
  return c;
}

// The space after the path ends the match, so a request for a longer path that starts the same is
// not counted.
int CountRequests(const std::string& log, const std::string& path) {
  int n = 0;
  for (size_t pos = log.find("GET " + path + " "); pos != std::string::npos; pos = log.find("GET " + path + " ", pos + 1))
    ++n;
  return n;
}

class UpdateLinkTest : public UpdateFixture {};

TEST_F(UpdateLinkTest, FirstLaunchDecompressesThenDownloadsTheChangedFiles) {
  SetPackage(PackageContent());
  Publish(ServerContent());
  // A file of an earlier package that the new package no longer knows.
  WriteFile(localRoot() / "main" / "stale.txt", "from an earlier install");

  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "main" / "stale.txt")) << "main was cleared";
  EXPECT_EQ(device->player().preferences().GetInt("IsDecompression"), 1);
  EXPECT_EQ(ReadFile(LocalFile("main/Android/ui/a.ab")), "bundle a v2");
  EXPECT_EQ(ReadFile(LocalFile("main/Android/ui/new.ab")), "new bundle");
  EXPECT_FALSE(std::filesystem::exists(LocalFile("main/config/settings.json"))) << "unchanged: read from the package";

  auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetVersion(), "1.0.1");
  auto entries = (*local)["main"];
  std::map<std::string, std::shared_ptr<AssetItem>> byName;
  for (auto& e : entries) byName[e->name] = e;
  EXPECT_EQ(byName.count("main/Android/ui/old.ab"), 0u) << "deleted entries leave the version file";
  ASSERT_EQ(byName.count("main/Android/ui/new.ab"), 1u);
  EXPECT_EQ(byName["main/Android/ui/new.ab"]->action, AssetItem::EResAction::Add);
  EXPECT_EQ(byName["main/Android/ui/a.ab"]->md5, Md5Of("bundle a v2"));

  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].type, EUpdateType::Assets);
  EXPECT_TRUE(infos[0].hasUpdate);
  ASSERT_FALSE(processes.empty());
  EXPECT_EQ(processes.back().task, "AssetsValidation");
  EXPECT_EQ(processes.back().result, EUpdateResult::Success);
  EXPECT_EQ(processes.back().msg, "update over!");
  EXPECT_FALSE(std::filesystem::exists(LocalFile("main/Android/ui/new.ab.qmpart"))) << "no temporary file is left";

  // Second launch: nothing to do, nothing downloaded.
  const std::string before = server->accessLog();
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  // Relaunch cleared the recorded events, so the single entry is from this launch.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_FALSE(infos[0].hasUpdate);
  EXPECT_EQ(processes.back().task, "AssetsVersionComparison");
  // The log only grows, so cutting off its earlier length leaves the requests of the second
  // launch.
  const std::string after = server->accessLog().substr(before.size());
  EXPECT_EQ(CountRequests(after, "/DomesticVersion/Android/version.xml"), 1) << "the remote file once per run";
  // Bundle names end in .ab and a space follows the path in the log, so this one search covers
  // every bundle.
  EXPECT_EQ(after.find(".ab "), std::string::npos) << after;
  EXPECT_EQ(ReadFile(LocalFile("main/Android/ui/a.ab")), "bundle a v2") << "second launch keeps the downloads";
}

TEST_F(UpdateLinkTest, AppUpdateIsAnnouncedAndCancelEndsTheLink) {
  SetPackage(PackageContent());
  ContentVersion server = ServerContent();
  // Higher than the package's default 1.1.1, which makes the link announce an app update before it
  // announces any content.
  server.appVersion = "1.2.0";
  Publish(server);
  ASSERT_EQ(RunLink(EUserAction::Cancel), ECompleteResult::UserCancel);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].type, EUpdateType::App);
  EXPECT_TRUE(infos[0].hasUpdate);
  EXPECT_EQ(processes.back().task, "AppUpdate");
  EXPECT_EQ(processes.back().result, EUpdateResult::Failed);
  EXPECT_FALSE(std::filesystem::exists(LocalFile("version.xml"))) << "the link stopped before the first-run set-up";
}

TEST_F(UpdateLinkTest, AppUpdateWithUpdateWaitsForever) {
  SetPackage(PackageContent());
  ContentVersion server = ServerContent();
  server.appVersion = "1.2.0";
  Publish(server);
  // What the update screen's button does when the app update is announced.
  mgr->onCheckUpdateInfo.Add([](EUpdateType type, bool has, const AssetsUpdateMgr::ModuleList*) {
    // Runs besides the fixture's own listener, which still answers Update.
    if (type == EUpdateType::App && has) Tasks::AppUpdate::OpenAppStore();
  });
  // The result is empty because the 400 frames ran out, about 6.7 s of the manual clock, and not
  // because of an error.
  EXPECT_EQ(RunLink(EUserAction::Update, 400), std::nullopt) << "the link waits in the app update";
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].type, EUpdateType::App);
  EXPECT_EQ(device->player().application().openedUrls(), (std::vector<std::string>{BuildSettings::kAppPackageUrl}))
      << "the app package address is opened once";
  EXPECT_TRUE(completions.empty());
}

TEST_F(UpdateLinkTest, WrongMd5FailsKeepsTheOldFileAndEntryThenARetrySucceeds) {
  SetPackage(PackageContent());
  ContentVersion first = ServerContent();
  Publish(first);
  ASSERT_EQ(RunLink(), ECompleteResult::Success);

  ContentVersion broken = first;
  broken.version = "1.0.2";
  broken.modules["main"]["main/Android/ui/a.ab"] = "bundle a v3";
  // The server now has new bytes for a.ab under an MD5 that does not belong to them, so the
  // transfer works and the check of the result fails.
  broken.md5Override["main/Android/ui/a.ab"] = Md5Of("something else");
  Publish(broken);
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::DownloadFailed);
  EXPECT_EQ(ReadFile(LocalFile("main/Android/ui/a.ab")), "bundle a v2") << "the old file stays";
  EXPECT_FALSE(std::filesystem::exists(LocalFile("main/Android/ui/a.ab.qmpart")));
  auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetVersion(), "1.0.1");
  std::shared_ptr<AssetItem> kept;
  for (auto& e : (*local)["main"])
    if (e->name == "main/Android/ui/a.ab") kept = e;
  ASSERT_TRUE(kept) << "the entry stays in the local version file";
  EXPECT_EQ(kept->md5, Md5Of("bundle a v2")) << "the entry keeps its old values";
  // Both texts are 11 bytes long, so the size alone would not tell v2 from v3; the MD5 above does.
  EXPECT_EQ(kept->size, static_cast<int64_t>(std::string("bundle a v2").size()));

  // The same version 1.0.2 with the right MD5: the failed run must not have marked it as done.
  ContentVersion fixed = broken;
  fixed.md5Override.clear();
  Publish(fixed);
  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_EQ(ReadFile(LocalFile("main/Android/ui/a.ab")), "bundle a v3");
}

TEST_F(UpdateLinkTest, ServerDownEndsWithANetworkFailure) {
  SetPackage(PackageContent());
  Publish(ServerContent());
  // Stopped only after the set-up, which took the server's address, so the link still has an
  // address to try.
  server->Stop();
  const auto result = RunLink(EUserAction::Update, 2000);
  ASSERT_TRUE(result);
  // Either the probe fails (no answer on the server's port), or the host answers the probe and the
  // first web request fails.
  EXPECT_TRUE(*result == ECompleteResult::NetworkError || *result == ECompleteResult::AppVersionComparisonFailed)
      << static_cast<int>(*result);
}

TEST_F(UpdateLinkTest, OfflineDeviceFailsWithinTheStartCall) {
  SetPackage(PackageContent());
  engine::LogCapture cap;
  device->player().application().setInternetReachability(engine::NetworkReachability::NotReachable);
  // No hook and no frame here: the completion must already be recorded when this call returns.
  mgr->StartupDefaultTaskLink();
  ASSERT_EQ(completions, (std::vector<ECompleteResult>{ECompleteResult::NetworkError}));
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0].task, "AssetsVersionComparison");
  EXPECT_EQ(processes[0].result, EUpdateResult::Failed);
  EXPECT_EQ(processes[0].progress, 1.0f);
  EXPECT_EQ(processes[0].speed, 0.0f);
  EXPECT_EQ(processes[0].msg, "update failed!");
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "网络不可达,请开启网络并保证网络畅通"));
  EXPECT_TRUE(cap.ContainsSubstring(engine::LogLevel::Info, "===+++ Ping结束，用时："));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "没有ping通！"));
  // True after a failure too: it tells that the link has ended, not that it succeeded.
  EXPECT_TRUE(mgr->assetUpdateComplete());
}

// A listener may start the next probe from its own call (a script retrying the update from its
// completion handler): the finished probe is gone by then.
TEST_F(UpdateLinkTest, AProbeListenerMayStartTheNextProbe) {
  const struct {
    const char* what;
    engine::NetworkReachability first;  // the network the first probe sees
    bool firstResult;
  } cases[] = {
      {"after a reply", engine::NetworkReachability::ReachableViaLocalAreaNetwork, true},
      {"after no network", engine::NetworkReachability::NotReachable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* net = NetworkUtility::Instance();
    ASSERT_TRUE(net);
    auto& app = device->player().application();
    app.setInternetReachability(c.first);
    std::vector<bool> first, second;
    const std::string url = server->url();
    net->TryConnect(url, [&](bool ok) {
      first.push_back(ok);
      // The network is back before the second probe starts, so that one must succeed in both rows.
      app.setInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
      net->TryConnect(url, [&](bool again) { second.push_back(again); });
    });
    // The callbacks hold references to locals of this round, so the loop waits for the second
    // report before it goes on.
    ASSERT_TRUE(RunUntil([&] { return !second.empty(); }, 600)) << "the second probe never reported";
    // Comparing whole vectors also proves that each probe reported exactly once.
    EXPECT_EQ(first, std::vector<bool>{c.firstResult});
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_FALSE(net->probeInFlight());
  }
}

TEST_F(UpdateLinkTest, EmptyRemoteHostRaisesNothing) {
  engine::LogCapture cap;
  AssetsUpdateMgr::remoteHostUri() = "";
  mgr->StartupDefaultTaskLink();
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "Remote host is empty!"));
  // RunLink would wait for a completion that does not come, so a few frames are stepped by hand.
  device->StepFrames(5);
  EXPECT_TRUE(infos.empty());
  EXPECT_TRUE(processes.empty());
  EXPECT_TRUE(completions.empty());
}

TEST_F(UpdateLinkTest, TraversalEntriesAreRefusedAndNothingIsWrittenOutside) {
  SetPackage(PackageContent());
  ContentVersion evil = ServerContent();
  // Below the local root, main/../../escaped.txt leads to the root's parent: one step up cancels
  // main, the next leaves the root.
  evil.modules["main"]["main/../../escaped.txt"] = "outside";
  Publish(evil);
  // With the file in place on the server, a missing file cannot be the reason why the download
  // fails.
  WriteFile(cdn.path() / "DomesticVersion" / "escaped.txt", "outside");  // what the URL would fetch
  ASSERT_EQ(RunLink(), ECompleteResult::DownloadFailed);
  EXPECT_FALSE(std::filesystem::exists(localRoot().parent_path() / "escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "escaped.txt"));
}

TEST_F(UpdateLinkTest, ModulesTheServerDropsLoseTheirFolder) {
  ContentVersion pkg = PackageContent();
  pkg.modules["extra"] = {{"extra/e.txt", "e"}};
  SetPackage(pkg);
  ContentVersion server = ServerContent();
  Publish(server);
  // Created beforehand, since the check at the end would also pass if the folder had never
  // existed.
  WriteFile(localRoot() / "extra" / "e.txt", "e");
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  EXPECT_FALSE(std::filesystem::exists(localRoot() / "extra"));
}

TEST_F(UpdateLinkTest, EntriesApplyFromTheEndAndModulesInReverse) {
  // Plan order is additions, modifications, deletions; they apply from the end of the list.
  ContentVersion pkg;
  // Against the server's lists main has a.txt to add, b.txt to modify and c.txt to delete. Applied
  // from the end this is c, b, a; c needs no transfer, so the log should show s of the second
  // module, then b, then a.
  pkg.modules["main"] = {{"main/b.txt", "b1"}, {"main/c.txt", "c1"}};
  pkg.modules["second"] = {};
  SetPackage(pkg);
  ContentVersion server;
  server.version = "1.0.1";
  server.modules["main"] = {{"main/a.txt", "a"}, {"main/b.txt", "b2"}};
  server.modules["second"] = {{"second/s.txt", "s"}};
  Publish(server);
  std::filesystem::create_directories(localRoot() / "second");
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  // The member is meant: the local ContentVersion of the same name hides it.
  const std::string log = this->server->accessLog();
  const size_t s = log.find("GET /DomesticVersion/Android/second/s.txt");
  const size_t b = log.find("GET /DomesticVersion/Android/main/b.txt");
  const size_t a = log.find("GET /DomesticVersion/Android/main/a.txt");
  ASSERT_NE(s, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(s, b) << "the later plan module first";
  EXPECT_LT(b, a) << "modifications before additions";
  EXPECT_FALSE(std::filesystem::exists(LocalFile("main/c.txt")));
}

TEST_F(UpdateLinkTest, TheDownloadWaitsForTheUserAndCancelEndsTheLinkNextFrame) {
  SetPackage(PackageContent());
  Publish(ServerContent());
  // The fixture's listener copies this into userAction when the update is announced, which holds
  // the link there.
  answer = EUserAction::Waiting;
  // Driven by hand, because RunLink would not return control until the link completes or the
  // budget ends.
  const int hook = device->player().AddHook(engine::FramePhase::Early, [this] { mgr->Update(); });
  mgr->StartupDefaultTaskLink();
  ASSERT_TRUE(RunUntil([this] { return !infos.empty(); }));
  device->StepFrames(30);
  EXPECT_TRUE(completions.empty()) << "held while waiting";
  EXPECT_EQ(server->accessLog().find(".ab "), std::string::npos) << "nothing downloaded while waiting";
  // Written straight to the manager: the listener has already run, so a change of answer would no
  // longer reach it.
  mgr->userAction = EUserAction::Cancel;
  device->Step();
  device->player().RemoveHook(hook);
  ASSERT_EQ(completions, (std::vector<ECompleteResult>{ECompleteResult::UserCancel}));
  EXPECT_EQ(processes.back().task, "AssetsDownload");
}

TEST_F(UpdateLinkTest, ParallelDownloadsGiveTheSameResult) {
  ContentVersion pkg;
  pkg.modules["main"] = {};
  ContentVersion server;
  server.version = "1.0.1";
  // Lengths run from 1000 to 3183 bytes. The fill letter repeats after 26 files, but the length
  // still differs: f0 has 1000 bytes of a, f26 has 1962.
  for (int i = 0; i < 60; ++i)
    server.modules["main"]["main/files/f" + std::to_string(i) + ".bin"] = std::string(1000 + i * 37, static_cast<char>('a' + i % 26));
  SetPackage(pkg);
  Publish(server);
  mgr->maxConcurrentDownloads = 8;
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  for (const auto& [name, bytes] : server.modules["main"]) EXPECT_EQ(ReadFile(LocalFile(name)), bytes) << name;
  auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
  ASSERT_TRUE(local);
  EXPECT_EQ((*local)["main"].size(), 60u);
  EXPECT_EQ(local->GetVersion(), "1.0.1");
  // Progress never goes backwards.
  float last = 0;
  for (const auto& p : processes) {
    if (p.task != "AssetsDownload" || p.result != EUpdateResult::Processing) continue;
    EXPECT_GE(p.progress, last);
    last = p.progress;
  }
  // Since last starts at 0, this also fails when no progress was reported at all.
  EXPECT_NEAR(last, 1.0f, 1e-6);
}

// One transfer at a time: one entry per frame. Transfers ahead: the entries whose files are ready
// are applied together, still in plan order (from its end), so the version file lists them in
// that order either way.
TEST_F(UpdateLinkTest, ReadyEntriesApplyTogetherWhenTransfersRunAhead) {
  ContentVersion pkg;
  pkg.modules["main"] = {};
  SetPackage(pkg);
  struct Case {
    int concurrency;
    bool together;
  };
  // The second case also drops the first half of what the first one added (deletions need no
  // transfer, so nothing but the rule keeps them to one a frame).
  const std::vector<Case> cases = {{8, true}, {1, false}};
  int version = 1;
  ContentVersion server;
  // The order expected in the version file, carried over from one round to the next as the file
  // itself is.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    server.version = "1.0." + std::to_string(version);
    if (version == 2) {
      for (int i = 0; i < 20; ++i) {
        // Counting from 100 gives names of equal length, so their order by text in the map is also
        // their order by number.
        const std::string name = "main/v1/f" + std::to_string(100 + i) + ".bin";
        server.modules["main"].erase(name);
        expected.erase(std::find(expected.begin(), expected.end(), name));
      }
    }
    std::vector<std::string> added;
    for (int i = 0; i < (version == 1 ? 40 : 20); ++i) {
      const std::string name = "main/v" + std::to_string(version) + "/f" + std::to_string(100 + i) + ".bin";
      server.modules["main"][name] = std::string(700 + i, static_cast<char>('a' + i % 26));
      added.push_back(name);
    }
    // Entries are applied from the end of the plan, so the new names appear reversed: f139 first
    // and f100 last in round one. Round two keeps f139 to f120 in front and adds its own f119 to
    // f100 behind them.
    expected.insert(expected.end(), added.rbegin(), added.rend());
    ++version;
    Publish(server);
    Relaunch();
    mgr->maxConcurrentDownloads = c.concurrency;
    // Records that reach the journal in each frame.
    const std::string journal = ManifestJournal::PathFor(LocalFile("version.xml"));
    size_t seen = 0, most = 0;
    // Runs in the Late phase, after the manager's Update in the Early phase, so it sees what the
    // same frame has written.
    const int hook = device->player().AddHook(engine::FramePhase::Late, [&] {
      if (!std::filesystem::exists(journal)) return;
      const std::string text = ReadFile(journal);
      size_t records = 0;
      // A record is a line that begins with R and a space. The journal is read whole each time, so
      // the work of one frame is the growth: 3 records before and 5 now make 2.
      for (size_t at = text.find("\nR "); at != std::string::npos; at = text.find("\nR ", at + 1)) ++records;
      most = std::max(most, records - seen);
      seen = records;
    });
    ASSERT_EQ(RunLink(), ECompleteResult::Success) << c.concurrency;
    device->player().RemoveHook(hook);
    // At 8 transfers some frame must bring two or more records; at 1 even the 20 deletions of
    // round two have to come singly.
    if (c.together)
      EXPECT_GE(most, 2u) << "ready entries waited for frames of their own";
    else
      EXPECT_EQ(most, 1u) << "more than one entry's work in a frame";

    auto local = Manifest::LoadFromFile(LocalFile("version.xml"));
    ASSERT_TRUE(local);
    std::vector<std::string> listed;
    for (const auto& e : (*local)["main"]) listed.push_back(e->name);
    EXPECT_EQ(listed, expected) << c.concurrency;
  }
}

TEST_F(UpdateLinkTest, AJournalLeftByAnEndedRunCountsBeforeTheComparison) {
  ContentVersion pkg;
  pkg.modules["main"] = {};
  SetPackage(pkg);
  ContentVersion server;
  server.version = "1.0.1";
  server.modules["main"] = {{"main/a.txt", "a"}, {"main/b.txt", "b"}, {"main/c.txt", "c"}};
  Publish(server);
  ASSERT_EQ(RunLink(EUserAction::Cancel), ECompleteResult::UserCancel);  // the first-run set-up only

  // A run that ended after installing b.txt and writing its record, before the version file was
  // rewritten: the journal is all that knows of b.txt.
  const std::string versionFile = LocalFile("version.xml");
  const std::string before = ReadFile(versionFile);
  WriteFile(LocalFile("main/b.txt"), "b");
  {
    // The block ends the journal object before the next launch reads the file.
    ManifestJournal journal(versionFile);
    // The values equal those the server lists for b.txt, 1 byte, its MD5 and its URL, so the
    // comparison finds nothing to change.
    journal.Append({ManifestJournal::Action::Add, "main", "main/b.txt", "file", 1, Md5Of("b"), ServerUrl()});
  }
  // Appending must leave the version file alone, otherwise the run below would not depend on the
  // journal.
  ASSERT_EQ(ReadFile(versionFile), before);
  const size_t logBefore = this->server->accessLog().size();

  Relaunch();
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  const std::string log = this->server->accessLog().substr(logBefore);
  EXPECT_EQ(CountRequests(log, "/DomesticVersion/Android/main/b.txt"), 0) << "planned again: " << log;
  EXPECT_EQ(CountRequests(log, "/DomesticVersion/Android/main/a.txt"), 1);
  EXPECT_FALSE(std::filesystem::exists(ManifestJournal::PathFor(versionFile)));
  // Parsed from the text itself, so the 3 entries must stand in the file and cannot come from a
  // journal.
  auto local = Manifest::LoadFromString(ReadFile(versionFile));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetVersion(), "1.0.1");
  EXPECT_EQ((*local)["main"].size(), 3u);
}

// The speed is the byte count of the last window of at least one second of real time: on a manual
// clock of 50 ms frames it changes at most once a second, and it does change while files arrive.
TEST_F(UpdateLinkTest, TheDownloadSpeedChangesAtMostOncePerSecond) {
  ContentVersion pkg;
  pkg.modules["main"] = {};
  ContentVersion server;
  server.version = "1.0.1";
  // The multiplier scatters the sizes between 500 and 9499 bytes: file 0 has 500, file 1 has 8419,
  // file 2 has 7338. With equal sizes the speed could stay the same from one window to the next.
  for (int i = 0; i < 120; ++i)
    server.modules["main"]["main/s/f" + std::to_string(i) + ".bin"] = std::string(500 + (i * 7919) % 9000, 'x');
  SetPackage(pkg);
  Publish(server);
  struct Sample {
    double at;
    float speed;
  };
  std::vector<Sample> samples;
  mgr->onProcess.Add([&](const std::string& task, EUpdateResult r, float, float speed, const std::string&) {
    if (task == "AssetsDownload" && r == EUpdateResult::Processing)
      samples.push_back({device->player().time().realtimeSinceStartup(), speed});
  });
  // At one entry per frame 120 files take at least 120 * 0.05 = 6 s of the manual clock, enough
  // for several windows of one second.
  frameSeconds = 0.05;
  ASSERT_EQ(RunLink(), ECompleteResult::Success);
  ASSERT_FALSE(samples.empty());
  std::vector<double> changes;
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i].speed != samples[i - 1].speed) changes.push_back(samples[i].at);
  // Two changes are the least that leave a gap to measure.
  ASSERT_GE(changes.size(), 2u) << "the download spans several seconds of the manual clock";
  // The small allowance takes up rounding in the summed frame times.
  for (size_t i = 1; i < changes.size(); ++i)
    EXPECT_GE(changes[i] - changes[i - 1], 1.0 - 1e-4) << "speed changes at " << changes[i - 1] << " s and " << changes[i] << " s";
}

}  // namespace
}  // namespace tests

// The facade's start-up with the content update, end to end on the demo content: the built
// package (content 1.0.0) against the built server content (1.0.1) served by a real nginx. The
// update downloads the changed bundles; on success the bundle manager is ready, and a panel loads
// from the downloaded copy while unchanged bundles still come from the package.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "BuildSettings.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "engine/net/WebRequestPump.h"
#include "support/Nginx.h"
#include "support/Requirements.h"
#include "support/ServedDemo.h"
#include "support/TestPlayer.h"

namespace {

using AssetsManager::AssetsMgr;
using AssetsManager::AssetBundles::AssetBundleMgr;
using AssetsManager::AssetsUpdate::AssetsUpdateMgr;
using AssetsManager::AssetsUpdate::ECompleteResult;
using AssetsManager::AssetsUpdate::EUpdateType;
namespace fs = std::filesystem;

// Gives the direct children's names in document order. An asset that is not a template, or a root
// without "children", gives an empty list.
std::vector<std::string> ChildNames(const engine::Asset& asset) {
  std::vector<std::string> out;
  auto tpl = asset.As<engine::ObjectTemplate>();
  if (!tpl) return out;
  for (const auto& child : tpl->root().value("children", nlohmann::ordered_json::array())) out.push_back(child["name"]);
  return out;
}

// Members are destroyed in reverse order: the player goes before the server it talks to, and the
// server before the folder it serves.
class StartupWithUpdateTest : public ::testing::Test {
 protected:
  // The steps depend on each other. The server's address is known only once it runs, the version
  // file is rewritten with that address, and the update manager is pointed at it before the facade
  // is made. The work is done on a copy, so the built content stays as it was.
  void SetUp() override {
    QM_REQUIRE_NGINX();
    const fs::path built = fs::path(QM_BINARY_DIR) / "cdn";
    ASSERT_TRUE(fs::is_directory(built)) << "the demo's server content is not built";
    fs::copy(built, cdn.path(), fs::copy_options::recursive);
    server = std::make_unique<tests::NginxServer>(cdn.path());
    // The built version file names the build's content address; this copy is served elsewhere.
    const fs::path version = cdn.path() / "DomesticVersion" / "Android" / "version.xml";
    std::string xml = tests::ReadFile(version);
    const std::string from = BuildSettings::kResUrl, to = server->url() + "/DomesticVersion";
    // The search resumes behind the inserted text. Starting again at the same place could loop
    // forever if the new address contained the old one.
    for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
      xml.replace(at, from.size(), to);
    tests::WriteFile(version, xml);
    // Has to follow the write, because the new addresses change the text that is signed.
    tests::ResignServedVersionFile(version);

    device = std::make_unique<tests::TestPlayer>(tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}});
    engine::SceneObject::Create("Network")->AddComponent<AssetsManager::AssetsUpdate::NetworkUtility>();
    AssetsUpdateMgr::remoteHostUri() = server->url() + "/DomesticVersion";
    main = engine::SceneObject::Create("Main");
    mgr = main->AddComponent<AssetsMgr>();
  }

  // Frames until `done`, letting transfers progress in between.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 5000) {
    // The condition is tested before each frame and once more after the last, so success in the
    // final frame counts. It can therefore run again after turning true and must have no side
    // effects. Waiting while transfers are active keeps the loop from using up its frames before
    // the data arrives.
    auto& pump = engine::net::WebRequestPump::Of(device->player());
    for (int i = 0; i < maxFrames && !done(); ++i) {
      device->Step();
      if (pump.active() > 0) pump.WaitForActivity(20);
    }
    return done();
  }

  tests::TempDir cdn;
  std::unique_ptr<tests::NginxServer> server;
  std::unique_ptr<tests::TestPlayer> device;
  std::shared_ptr<engine::SceneObject> main;
  AssetsMgr* mgr = nullptr;
};

TEST_F(StartupWithUpdateTest, TheBundleManagerIsReadyWhenSuccessIsHeardAndServesTheNewContent) {
  std::vector<ECompleteResult> completions;
  std::vector<bool> readyAtCompletion;
  size_t changedModules = 0;
  // Registered before Startup so that no event is missed. The answer is given from within the
  // handler, and only for an assets update that really has changes.
  mgr->onCheckUpdateInfo.Add([&](EUpdateType type, bool hasUpdate, const AssetsMgr::ModuleList* modules) {
    if (type == EUpdateType::Assets && hasUpdate) {
      changedModules = modules ? modules->size() : 0;
      AssetsUpdateMgr::Instance().userAction = AssetsManager::AssetsUpdate::EUserAction::Update;  // the player agrees
    }
  });
  mgr->onCompleted.Add([&](ECompleteResult cr) {
    completions.push_back(cr);
    // Sampled at the moment of the event. Asking after the loop would not show whether the manager
    // was ready when listeners heard of the success.
    readyAtCompletion.push_back(mgr->IsInitComplete());
  });

  mgr->Startup(true);
  EXPECT_FALSE(mgr->IsInitComplete());
  // One frame into the update the manager must still be uninitialised, since it may start only on
  // the content the update leaves behind.
  device->Step();
  EXPECT_FALSE(mgr->IsInitComplete());
  ASSERT_TRUE(RunUntil([&] { return !completions.empty(); }));
  ASSERT_EQ(completions, (std::vector<ECompleteResult>{ECompleteResult::Success}));
  EXPECT_EQ(readyAtCompletion, (std::vector<bool>{true}));
  EXPECT_EQ(changedModules, 1u);
  EXPECT_TRUE(AssetBundleMgr::IsLoadedAssetBundle("Android"));
  // The two changed bundles were downloaded; the others are read from the package.
  const fs::path local = device->dataDir() / "main" / "Android";
  EXPECT_TRUE(fs::is_regular_file(local / "ui/uiprefab/mainpanel.ab"));
  EXPECT_TRUE(fs::is_regular_file(local / "ui/uicommon.ab"));
  // An unchanged bundle must not be downloaded, so the load of this panel further down can only be
  // served by the package.
  EXPECT_FALSE(fs::exists(local / "ui/uiprefab/loginpanel.ab"));

  std::map<std::string, engine::Asset> got;
  // The panel name is captured by value because the callbacks run in later frames, when the loop
  // variable has already moved on or is gone.
  for (const char* panel : {"mainpanel", "loginpanel"})
    mgr->LoadAssetAsync(std::string("ui/uiprefab/") + panel + ".ab", panel,
                        [&, panel](const std::string&, const engine::Asset& a) { got[panel] = a; }, true);
  ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }, 200));
  // "Notice" exists only in the 1.0.1 panel; the package's own copy has Background, Title and
  // Buttons. Its presence proves that the downloaded bundle took precedence.
  EXPECT_EQ(ChildNames(got["mainpanel"]), (std::vector<std::string>{"Background", "Title", "Notice", "Buttons"}));
  EXPECT_EQ(ChildNames(got["loginpanel"]), (std::vector<std::string>{"Background", "Title", "AccountInput", "LoginButton"}));
}

// The counterpart to the test above: the server is running and holds newer content, but a start
// without the update must neither contact it nor show the "Notice" child.
TEST_F(StartupWithUpdateTest, WithoutTheUpdateThePackagesOwnContentIsServed) {
  mgr->Startup(false);
  EXPECT_TRUE(mgr->IsInitComplete());
  engine::Asset panel;
  bool done = false;
  mgr->LoadAssetAsync("ui/uiprefab/mainpanel.ab", "mainpanel", [&](const std::string&, const engine::Asset& a) {
    panel = a;
    done = true;
  }, true);
  ASSERT_TRUE(RunUntil([&] { return done; }, 200));
  EXPECT_EQ(ChildNames(panel), (std::vector<std::string>{"Background", "Title", "Buttons"}));
  EXPECT_TRUE(server->accessLog().empty());  // nothing was fetched
}

}  // namespace

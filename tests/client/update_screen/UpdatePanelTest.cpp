// The update screen on a manual clock: what the panel shows before and during the update, the
// dialogs it opens for each outcome and what their buttons do — against a real nginx serving the
// demo's server content, or with the network off.
#include <gtest/gtest.h>

#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include <cmath>
#include <filesystem>

#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/render/UIRenderer.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "support/Requirements.h"
#include "tests/client/update_screen/UpdateScreenFixture.h"

namespace {

using AssetsManager::AssetsMgr;
using AssetsManager::AssetsUpdate::AssetsUpdateMgr;
using AssetsManager::AssetsUpdate::EUpdateResult;
using AssetsManager::AssetsUpdate::EUserAction;
using engine::LogLevel;
using engine::NetworkReachability;

std::string T(const char* key) { return SysCfg::GetValueByKey(key); }

class UpdatePanelTest : public ::testing::Test, protected tests::UpdateScreenFixture {
 protected:
  std::vector<bool> Dots() const {
    std::vector<bool> shown;
    for (const auto& dot : panel()->loadingPoints()) shown.push_back(dot.get() && dot->activeSelf());
    return shown;
  }
  std::string Title() const { return dialog()->_txtTitle->text; }
  std::string Content() const { return dialog()->_txtContent->text; }
  // Which of cancel, ok and the wide ok are shown.
  std::vector<bool> Buttons() const {
    return {dialog()->_btnCancel->gameObject().activeSelf(), dialog()->_btnOk->gameObject().activeSelf(),
            dialog()->_btnBigOk->gameObject().activeSelf()};
  }
  bool ConfirmationOpen() const { return DialogOpen() && Title() == T("updateContent"); }
};

TEST_F(UpdatePanelTest, BeforeAnyProgressItShowsTipOneTheSliderFivePercentAndTheDots) {
  // No network: the update ends at its first step, so no progress event ever arrives.
  Start(NetworkReachability::NotReachable, "");
  ASSERT_NE(panel(), nullptr);
  device->Step();
  EXPECT_EQ(panel()->processText->text, T("Tips1"));
  EXPECT_TRUE(panel()->processSlider->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(panel()->processSlider->value(), 0.0f);
  EXPECT_TRUE(panel()->fakerTip->gameObject().activeSelf());
  EXPECT_EQ(panel()->fakerTip->text, "5%");
  EXPECT_EQ(panel()->appVersion->text, "版本号:" + SysCfg::appVersion);
  EXPECT_EQ(panel()->resVersion->text, "版本:0.0.0");  // no local version file before the first run
  EXPECT_TRUE(log.Contains(LogLevel::Info, "更新结果：NetworkError"));

  // The dots: one, two, three, one ... per second of game time (the first tick comes with the
  // first frame).
  ASSERT_EQ(Dots().size(), 3u);
  std::vector<std::vector<bool>> seen{Dots()};
  for (int s = 0; s < 3; ++s) {
    device->StepFrames(60);
    seen.push_back(Dots());
  }
  EXPECT_EQ(seen, (std::vector<std::vector<bool>>{
                      {true, false, false}, {true, true, false}, {true, true, true}, {true, false, false}}));
}

TEST_F(UpdatePanelTest, ProgressShowsSpeedAndPercentDuringTheDownloadAndATipOtherwise) {
  Start(NetworkReachability::NotReachable, "");
  AssetsMgr* assets = AssetsMgr::Instance();
  assets->onProcess.Invoke("AssetsDownload", EUpdateResult::Processing, 0.4567f, 2097152.0f, "");
  EXPECT_EQ(panel()->processText->text, engine::Format(T("assetDownload"), 2.0) + " 45.67%");
  EXPECT_FLOAT_EQ(panel()->processSlider->value(), 0.4567f);
  EXPECT_FALSE(panel()->fakerTip->gameObject().activeSelf());
  EXPECT_EQ(panel()->fakerTip->text, "0%");
  EXPECT_FALSE(panel()->loading->activeSelf());

  panel()->nub = 4;
  assets->onProcess.Invoke("AssetsValidation", EUpdateResult::Processing, 0.5f, 0.0f, "");
  EXPECT_EQ(panel()->processText->text, T("Tips4"));
  EXPECT_FLOAT_EQ(panel()->processSlider->value(), 0.0f);
  EXPECT_TRUE(panel()->fakerTip->gameObject().activeSelf());
  EXPECT_EQ(panel()->fakerTip->text, "5%");

  assets->onProcess.Invoke("Elsewhere", EUpdateResult::Processing, 0.5f, 0.0f, "");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "未知的任务类型：Elsewhere"));
}

TEST_F(UpdatePanelTest, TheNetworkErrorDialogRestartsTheUpdateFromTheNetworkCheck) {
  Start(NetworkReachability::NotReachable, "");
  ASSERT_TRUE(RunUntil([&] { return DialogOpen(); }, 10));
  EXPECT_EQ(Title(), T("netWorkErrorTitle"));
  EXPECT_EQ(Content(), T("netWorkError"));
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true}));
  log.Clear();
  Press(DialogButton::BigOk);
  // The restart runs from a zero-delay timeout: the network check fails again and the dialog
  // comes back.
  ASSERT_TRUE(RunUntil([&] { return DialogOpen(); }, 10));
  EXPECT_EQ(log.Count(LogLevel::Info, "更新结果：NetworkError"), 1u);
}

class UpdatePanelServedTest : public UpdatePanelTest {
 protected:
  void SetUp() override {
    QM_REQUIRE_NGINX();
    content = std::make_unique<tests::ServedDemoContent>();
  }
  void StartServed(NetworkReachability r = NetworkReachability::ReachableViaLocalAreaNetwork) {
    Start(r, content->baseUrl());
    AssetsMgr::Instance()->onCheckUpdateInfo.Add(
        [this](AssetsManager::AssetsUpdate::EUpdateType, bool, const UpdatePanel::ModuleList* info) {
          if (info) size = UpdatePanel::CalcResourcePackageSize(*info);
        });
    ASSERT_TRUE(RunUntil([&] { return ConfirmationOpen(); })) << "no confirmation dialog";
  }
  std::unique_ptr<tests::ServedDemoContent> content;
  float size = -1.0f;  // megabytes of the planned update
};

TEST_F(UpdatePanelServedTest, TheConfirmationShowsTheSizeAndTheNotesThenOkOnWifiDownloadsAndStartsTheGame) {
  StartServed();
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(dialog()->_txtOk->text, T("update"));
  EXPECT_EQ(dialog()->_txtCancel->text, T("cancel"));
  EXPECT_GT(size, 0.0f);
  EXPECT_EQ(panel()->tipContent->text, engine::Format(T("hasAssetUpdate"), size));
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Info, "更新检测结果，类型:Assets，是否有更新：True，更新数量：1"));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Updating:main"));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "========================"));
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Info, "Action:Modify, Name:main."));

  // The notes arrive while the dialog is open and replace its (empty) content.
  ASSERT_TRUE(RunUntil([&] { return !Content().empty(); }, 300));
  EXPECT_EQ(Content(), panel()->updateContent);
  EXPECT_NE(Content().find("新学期开始了！"), std::string::npos);
  EXPECT_EQ(panel()->updateContentTile, "1.0.1 更新内容");

  Press(DialogButton::Ok);
  EXPECT_EQ(AssetsUpdateMgr::Instance().userAction, EUserAction::Update);
  ASSERT_TRUE(RunUntil([&] { return GameStarted(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "更新结果：Success"));
  EXPECT_EQ(panel()->resVersion->text, "版本:0.0.0");  // shown at opening, not refreshed later
}

TEST_F(UpdatePanelServedTest, OnMobileDataAcceptingOpensTheWarningATenthOfASecondLater) {
  StartServed(NetworkReachability::ReachableViaCarrierDataNetwork);
  Press(DialogButton::Ok);
  EXPECT_EQ(AssetsUpdateMgr::Instance().userAction, EUserAction::Waiting);
  device->StepFrames(4);  // 4/60 s: the close has run, the warning is not due yet
  EXPECT_FALSE(DialogOpen());
  ASSERT_TRUE(RunUntil([&] { return DialogOpen(); }, 6));
  EXPECT_EQ(Title(), T("Tips"));
  EXPECT_EQ(Content(), engine::Format(T("isUpdate"), size));
  Press(DialogButton::Ok);
  EXPECT_EQ(AssetsUpdateMgr::Instance().userAction, EUserAction::Update);
  EXPECT_TRUE(RunUntil([&] { return GameStarted(); }));
}

TEST_F(UpdatePanelServedTest, CancellingEitherDialogCancelsAndQuits) {
  for (const bool mobile : {false, true}) {
    SCOPED_TRACE(mobile ? "mobile warning" : "confirmation");
    StartServed(mobile ? NetworkReachability::ReachableViaCarrierDataNetwork
                       : NetworkReachability::ReachableViaLocalAreaNetwork);
    if (mobile) {
      Press(DialogButton::Ok);
      ASSERT_TRUE(RunUntil([&] { return DialogOpen(); }, 20));
    }
    log.Clear();
    Press(DialogButton::Cancel);
    EXPECT_TRUE(device->player().application().quitRequested());
    ASSERT_TRUE(RunUntil([&] { return log.Contains(LogLevel::Info, "更新结果：UserCancel"); }, 10));
    EXPECT_FALSE(GameStarted());
    main.reset();
    device.reset();
  }
}

TEST_F(UpdatePanelServedTest, AFailedDownloadShowsTheRetryDialogWhoseButtonStartsOverFromTheNetworkCheck) {
  // The listed checksum of a changed bundle is wrong: the download of that entry fails its check.
  const std::string good = tests::ReadFile(content->versionFile());
  content->SetListedMd5("main/Android/ui/uiprefab/mainpanel.ab", std::string(32, '0'));

  StartServed();
  Press(DialogButton::Ok);
  ASSERT_TRUE(RunUntil([&] { return DialogOpen(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "更新结果：DownloadFailed"));
  EXPECT_EQ(Title(), T("Tips"));
  EXPECT_EQ(Content(), T("downloadFailed"));
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(dialog()->_txtBigOk->text, T("tryAgain"));

  // The server mends its file; the retry goes through the whole update again, from the network
  // check on, asks again for what is left to download, and the game starts on the new content.
  content->WriteVersionFile(good);
  log.Clear();
  Press(DialogButton::BigOk);
  ASSERT_TRUE(RunUntil([&] { return ConfirmationOpen() || GameStarted(); }));
  ASSERT_TRUE(ConfirmationOpen());
  const auto lines = log.texts(LogLevel::Info);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "===+++ CheckNetworkAndDoSomething");
  Press(DialogButton::Ok);
  ASSERT_TRUE(RunUntil([&] { return GameStarted(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "更新结果：Success"));
}

TEST_F(UpdatePanelServedTest, TheAppUpdateDialogStaysOpenAfterItsButtonOpensTheStore) {
  // The server requires a newer app.
  std::string xml = tests::ReadFile(content->versionFile());
  const size_t at = xml.find("appVersion=\"");
  ASSERT_NE(at, std::string::npos);
  const size_t end = xml.find('"', at + 12);
  xml.replace(at + 12, end - at - 12, "9.9.9");
  content->WriteVersionFile(xml);

  Start(NetworkReachability::ReachableViaLocalAreaNetwork, content->baseUrl());
  ASSERT_TRUE(RunUntil([&] { return DialogOpen(); }));
  EXPECT_EQ(Title(), T("Tips"));
  EXPECT_EQ(Content(), T("updateApp"));
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true}));
  for (int press = 1; press <= 2; ++press) {
    Press(DialogButton::BigOk);
    EXPECT_EQ(device->player().application().openedUrls().size(), static_cast<size_t>(press));
    EXPECT_TRUE(DialogOpen());
  }
}

}  // namespace

// The update screen as a person sees it: drawn in software at 1080x1920 (the pictures are kept in
// the build folder's "pictures" for people to look at), checked by pixels.
class UpdateScreenPictureTest : public UpdatePanelServedTest {
 protected:
  engine::render::UIRenderer& Draw(const std::string& picture) {
    renderer.Render(device->player());
    std::string error;
    const std::filesystem::path dir = std::filesystem::path(QM_BINARY_DIR) / "pictures";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(renderer.SavePng(dir / picture, error)) << error;
    return renderer;
  }
  // The pixel under a point of the screen (y up, as the UI lays it out).
  glm::u8vec4 At(glm::vec2 p) const {
    return renderer.Pixel(static_cast<int>(p.x), renderer.height() - 1 - static_cast<int>(p.y));
  }
  static bool Near(glm::u8vec4 pixel, glm::vec4 colour) {
    const glm::vec4 c = glm::round(colour * 255.0f);
    for (int i = 0; i < 3; ++i)
      if (std::abs(static_cast<float>(pixel[i]) - c[i]) > 3.0f) return false;
    return true;
  }
  static glm::vec4 ImageColour(const engine::Component& c) {
    return c.gameObject().GetComponent<engine::Image>()->color;
  }
  engine::render::UIRenderer renderer;
};

TEST_F(UpdateScreenPictureTest, TheConfirmationDialogShowsBothButtonsWithTheirLabels) {
  StartServed();
  Draw("update-confirmation.png");
  const engine::Button* buttons[] = {dialog()->_btnOk.get(), dialog()->_btnCancel.get()};
  for (const engine::Button* b : buttons) {
    SCOPED_TRACE(b->gameObject().name());
    const auto corners = dynamic_cast<const engine::RectTransform&>(b->gameObject().transform()).GetWorldCorners();
    const glm::vec2 lo(corners[0]), hi(corners[2]);
    ASSERT_GT(hi.x - lo.x, 100.0f);
    // The button's face a little inside its left edge, and the label's strokes across its middle.
    EXPECT_TRUE(Near(At({lo.x + 8, (lo.y + hi.y) / 2}), ImageColour(*b)));
    int label = 0;
    for (float x = lo.x + 8; x < hi.x - 8; x += 1.0f)
      if (!Near(At({x, (lo.y + hi.y) / 2}), ImageColour(*b))) ++label;
    EXPECT_GT(label, 10) << "no label drawn on the button";
  }
  // The two buttons differ from each other and from the dialog around them.
  EXPECT_NE(ImageColour(*buttons[0]), ImageColour(*buttons[1]));
  const auto ok = dynamic_cast<const engine::RectTransform&>(buttons[0]->gameObject().transform()).GetWorldCorners();
  EXPECT_FALSE(Near(At({ok[0].x + 8, ok[0].y - 10}), ImageColour(*buttons[0])));
}

TEST_F(UpdateScreenPictureTest, TheSliderFillFollowsTheDownloadProgress) {
  // Before the version request has had an answer: no dialog yet.
  Start(NetworkReachability::ReachableViaLocalAreaNetwork, "");
  ASSERT_FALSE(DialogOpen());
  const auto track = dynamic_cast<const engine::RectTransform&>(panel()->processSlider->gameObject().transform())
                         .GetWorldCorners();
  const glm::vec2 lo(track[0]), hi(track[2]);
  const float midY = (lo.y + hi.y) / 2;
  const glm::vec4 fill = panel()->processSlider->fillRect()->gameObject().GetComponent<engine::Image>()->color;
  for (float progress : {0.4567f, 0.9f, 0.1f}) {
    SCOPED_TRACE(progress);
    AssetsMgr::Instance()->onProcess.Invoke("AssetsDownload", EUpdateResult::Processing, progress, 2097152.0f, "");
    Draw(progress == 0.4567f ? "update-download.png" : "update-download-other.png");
    const float end = lo.x + progress * (hi.x - lo.x);
    EXPECT_TRUE(Near(At({lo.x + 4, midY}), fill));
    EXPECT_TRUE(Near(At({end - 4, midY}), fill));
    EXPECT_FALSE(Near(At({end + 4, midY}), fill));
  }
  // Validation shows a tip instead, with an empty bar.
  AssetsMgr::Instance()->onProcess.Invoke("AssetsValidation", EUpdateResult::Processing, 0.5f, 0.0f, "");
  Draw("update-validation.png");
  EXPECT_FALSE(Near(At({lo.x + 4, midY}), fill));
}

/*
 * Boots the real start-up on a test player and drives it frame by frame for the update screen's
 * tests. Start must come first, since the stepping helpers use the player it creates; tests then
 * wait with RunUntil and answer dialogs with Press. The panel getters look the screen up afresh on
 * each call and give null while there is no UIMgr.
 */
#include "tests/client/update_screen/UpdateScreenFixture.h"

#include <gtest/gtest.h>

#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "Main.h"
#include "engine/net/WebRequestPump.h"
#include "update_screen/DialogAnswer.h"

namespace tests {
namespace fs = std::filesystem;

void UpdateScreenFixture::Start(engine::NetworkReachability reachability, const std::string& remoteBase) {
  device = std::make_unique<TestPlayer>(TestPlayerOptions{"Android", DemoPackageDir(), {}});
  device->player().application().setInternetReachability(reachability);
  // With no base given, a free local port is used, so requests are refused instead of reaching a
  // server.
  const std::string base = remoteBase.empty() ? "http://127.0.0.1:" + std::to_string(FreePort()) : remoteBase;
  AssetsManager::AssetsUpdate::AssetsUpdateMgr::remoteHostUri() = base;
  SysCfg::AndroidUpdateContentUrl = base + "/Android/notice.json";
  engine::SceneObject::Create("Network")->AddComponent<AssetsManager::AssetsUpdate::NetworkUtility>();
  main = engine::SceneObject::Create("Main");
  main->AddComponent<Main>();
}

UpdatePanel* UpdateScreenFixture::panel() const {
  UIMgr* ui = UIMgr::Instance();
  return ui ? ui->GetUI<UpdatePanel>(UpdatePanel::PanelName) : nullptr;
}

UpdateTipsPanel* UpdateScreenFixture::dialog() const {
  UIMgr* ui = UIMgr::Instance();
  return ui ? ui->GetUI<UpdateTipsPanel>(UpdateTipsPanel::PanelName) : nullptr;
}

bool UpdateScreenFixture::DialogOpen() const { return DialogButtonCenter(DialogButton::Ok) || DialogButtonCenter(DialogButton::Cancel) || DialogButtonCenter(DialogButton::BigOk); }

bool UpdateScreenFixture::RunUntil(const std::function<bool()>& done, int maxFrames) {
  auto& pump = engine::net::WebRequestPump::Of(device->player());
  // The condition is tested before each frame, so one that already holds costs none; the final
  // call covers the last frame.
  for (int i = 0; i < maxFrames && !done(); ++i) {
    device->Step();
    if (pump.active() > 0) pump.WaitForActivity(20);
  }
  return done();
}

void UpdateScreenFixture::Press(DialogButton button) {
  // A failed assertion returns from Press only, without stepping, and the calling test carries on.
  ASSERT_TRUE(PressDialogButton(button)) << "the dialog's button cannot be pressed now";
  device->Step();
}

bool UpdateScreenFixture::GameStarted() const { return main && main->Find("Game") != nullptr; }

}  // namespace tests

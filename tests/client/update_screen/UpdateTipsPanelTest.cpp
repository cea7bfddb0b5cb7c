// The update dialog on its own: which buttons a record shows, the title's fallback, and what a
// press does (close first, callback second; a dialog told to stay keeps answering).
#include <gtest/gtest.h>

#include "AssetsManager/AssetsMgr.h"
#include "SysCfg.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "lua/LuaVM.h"
#include "support/TestPlayer.h"
#include "timer/Timer.h"
#include "ui/UIMgr.h"
#include "update_screen/DialogAnswer.h"
#include "update_screen/UpdateTipsPanel.h"

namespace {

using Param = UpdateTipsPanel::Param;

// The fixture builds a scene object carrying the components the dialog runs on. Its helpers go
// through the UI manager on each call, so no test holds a panel pointer across a close.
class UpdateTipsPanelTest : public ::testing::Test {
 protected:
  UpdateTipsPanelTest() : tp(tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}}) {
    main = engine::SceneObject::Create("Main");
    main->AddComponent<Timer>();
    main->AddComponent<LuaVM>();
    main->AddComponent<AssetsManager::AssetsMgr>()->Startup(false);
    ui = main->AddComponent<UIMgr>();
    // The dialog must be known to the manager before Open is called on it. It is registered as a
    // popup loaded from built-in resources, which is why Open can show it without waiting for a
    // frame.
    ui->AddUIToCache(std::make_shared<UICfg>("UpdateTipsPanel", UIType::Popup, LoadSource::Resources, "", "", true));
  }
  // Null while no dialog exists, and the tests use that to see that it is gone. Buttons
  // dereferences the result without a check, so call it only while a dialog is open.
  UpdateTipsPanel* Dialog() const { return ui->GetUI<UpdateTipsPanel>(UpdateTipsPanel::PanelName); }
  std::vector<bool> Buttons() const {
    return {Dialog()->_btnCancel->gameObject().activeSelf(), Dialog()->_btnOk->gameObject().activeSelf(),
            Dialog()->_btnBigOk->gameObject().activeSelf()};
  }
  // A failed ASSERT here returns from Press alone and the calling test carries on. The step after
  // the press lets its effects run before the caller looks.
  void Press(DialogButton b) {
    tp.Step();  // the opening finishes
    ASSERT_TRUE(PressDialogButton(b));
    tp.Step();
  }

  // Declared before main so that the player is built first and destroyed last; the components in
  // main are created and torn down while it exists.
  tests::TestPlayer tp;
  std::shared_ptr<engine::SceneObject> main;
  UIMgr* ui = nullptr;
};

TEST_F(UpdateTipsPanelTest, ARecordShowsExactlyTheButtonsWithLabelsAndTheTitleFallsBackToTips) {
  struct Case {
    const char* name;
    Param param;
    std::vector<bool> shown;  // cancel, ok, wide ok
    std::string title;
  };
  // The title stays empty here, so the dialog must show the configured "Tips" text. The second
  // record sets its own title, which must win.
  Param onlyBig;
  onlyBig.bigOk = "再试";
  onlyBig.cbBigOk = [] {};
  Param okCancel;
  okCancel.title = "标题";
  okCancel.ok = "好";
  okCancel.cancel = "不";
  const Case cases[] = {
      {"only the wide button", onlyBig, {false, false, true}, SysCfg::GetValueByKey("Tips")},
      {"ok and cancel", okCancel, {true, true, false}, "标题"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateTipsPanel::Open(c.param);
    ASSERT_NE(Dialog(), nullptr) << "a built-in dialog opens within Open";
    EXPECT_EQ(Buttons(), c.shown);
    EXPECT_EQ(Dialog()->_txtTitle->text, c.title);
    if (c.shown[2]) {
      EXPECT_EQ(Dialog()->_txtBigOk->text, c.param.bigOk);
    }
    if (c.shown[1]) {
      EXPECT_EQ(Dialog()->_txtOk->text, c.param.ok);
      EXPECT_EQ(Dialog()->_txtCancel->text, c.param.cancel);
    }
    // Closing takes frames to complete. Without these steps the next case could meet the previous
    // dialog.
    ui->Close(UpdateTipsPanel::PanelName);
    tp.StepFrames(2);
    EXPECT_EQ(Dialog(), nullptr);
  }
}

TEST_F(UpdateTipsPanelTest, APressClosesFirstAndRunsTheCallbackSecond) {
  std::vector<std::string> seen;
  Param p;
  p.ok = "好";
  p.cancel = "不";
  // Records the state seen from inside the callback: "closed" proves that the manager had already
  // let go of the dialog when the callback ran.
  p.cbOk = [&] { seen.push_back(ui->IsOpen(UpdateTipsPanel::PanelName) ? "open" : "closed"); };
  UpdateTipsPanel::Open(p);
  Press(DialogButton::Ok);
  EXPECT_EQ(seen, std::vector<std::string>{"closed"});
  tp.Step();
  EXPECT_EQ(Dialog(), nullptr);

  // A button without a callback only closes.
  UpdateTipsPanel::Open(p);
  Press(DialogButton::Cancel);
  tp.Step();
  EXPECT_EQ(Dialog(), nullptr);
  // Still one entry: the cancel press did not run the callback of the ok button, though the same
  // record carries it.
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(UpdateTipsPanelTest, ADialogThatMayNotCloseRunsItsCallbackOnEveryPress) {
  int calls = 0;
  Param p;
  p.bigOk = "更新";
  p.cbBigOk = [&] { ++calls; };
  p.forbidClose = true;
  UpdateTipsPanel::Open(p);
  Press(DialogButton::BigOk);
  // The second press finds a button to answer only because forbidClose kept the dialog up after
  // the first.
  Press(DialogButton::BigOk);
  EXPECT_EQ(calls, 2);
  EXPECT_NE(Dialog(), nullptr);
}

TEST_F(UpdateTipsPanelTest, SetContentChangesTheRecordAndTheText) {
  Param p;
  p.content = "旧";
  p.ok = "好";
  UpdateTipsPanel::Open(p);
  // Called straight after Open, with no frame in between. Both the visible text and the stored
  // record must change, or the two would disagree afterwards.
  Dialog()->SetContent("新的内容");
  EXPECT_EQ(Dialog()->_txtContent->text, "新的内容");
  EXPECT_EQ(Dialog()->param().content, "新的内容");
}

}  // namespace

// The UI manager's sequences, frame by frame on a manual clock: sorting orders of the stack and
// the block panel, the notifications and their order, animations, messages, pre-loading,
// bundle panels, and the failure texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/world/Camera.h"
#include "engine/core/Transform.h"
#include "engine/media/AnimationPlayer.h"
#include "AssetsManager/AssetBundles/AssetBundleMgr.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "engine/assets/AssetBundle.h"
#include "lua/behaviours/LuaUIBase.h"
#include "update_screen/UpdateTipsPanel.h"
#include "ui/UITools.h"
#include "tests/client/ui/UIFixture.h"

namespace {

using engine::LogLevel;

// GoogleTest builds a new object of this class for each test, so registered panels, recorded calls
// and the package copy do not carry over from one test to the next.
class UIMgrTest : public ::testing::Test, protected tests::UIFixture {};

TEST_F(UIMgrTest, TheFirstOpenBuildsThePersistentUIRoot) {
  Register("A");
  // Registering builds nothing: the static accessor stays null until the first Open needs a canvas
  // to hang its panel on.
  EXPECT_EQ(UIMgr::UIRoot(), nullptr);
  ui->Open("A");
  engine::SceneObject* root = UIMgr::UIRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "UI Root");
  EXPECT_EQ(root->scene(), &tp.player().persistentScene());
  EXPECT_EQ(root->transform().position(), glm::vec3(100, 100, 0));
  EXPECT_EQ(root->layer(), 5);
  ASSERT_TRUE(UIMgr::UICamera());
  EXPECT_EQ(&UIMgr::UICamera()->gameObject(), root->Find("Camera"));
  EXPECT_TRUE(UIMgr::UICamera()->orthographic);
  EXPECT_TRUE(root->Find("EventSystem"));
  engine::SceneObject* canvas = root->Find("Canvas");
  ASSERT_TRUE(canvas);
  EXPECT_EQ(&UIMgr::UICanvas()->gameObject(), canvas);
  EXPECT_EQ(UIMgr::UICanvas()->worldCamera.get(), UIMgr::UICamera());
  EXPECT_EQ(UIMgr::UICanvas()->planeDistance, 100.0f);
  auto* scaler = canvas->GetComponent<engine::CanvasScaler>();
  ASSERT_TRUE(scaler);
  EXPECT_EQ(scaler->referenceResolution, glm::vec2(1080, 1920));
  EXPECT_EQ(UIMgr::BlockPanel(), canvas->Find("__BlockPanel_UIMgr"));
  EXPECT_EQ(ui->GetUI("A")->parent(), canvas);

  // The pointer comparison shows that a second Open finds the existing root instead of building
  // another one beside it.
  Register("B");
  ui->Open("B");
  EXPECT_EQ(UIMgr::UIRoot(), root) << "built once";
}

// A panel's order is its place in the stack, counted from 1, times 2: A gets 2, B 4 and C 6, and
// the block panel sits one step higher at 6 + 2 = 8. B's Popup kind makes no difference to the
// numbering.
TEST_F(UIMgrTest, ThreePanelsTakeOrders246AndTheRaisedBlockPanel8) {
  Register("A");
  Register("B", UIType::Popup);
  Register("C");
  // Sampled inside Open's callback, because by the time Open returns the block panel is already
  // lowered and back at order 0.
  std::vector<int> blockDuringOpen;
  ui->Open("A", {}, false, nullptr);
  ui->Open("B", {}, true, nullptr);  // hideSecondaryUI changes nothing
  ui->Open("C", std::string("c"), false, [&](engine::SceneObject*) {
    blockDuringOpen = {BlockOrder(), BlockRaised() ? 1 : 0};
  });
  EXPECT_EQ(blockDuringOpen, (std::vector<int>{8, 1})) << "one step above the new top while it opens";
  EXPECT_EQ((std::vector<int>{Order("A"), Order("B"), Order("C")}), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(BlockOrder(), 0);
  EXPECT_FALSE(BlockRaised()) << "lowered once the open completed";
  // The opening panel hears OnOpen before the one beneath it turns secondary. The number is the
  // new top's kind: 1 when the Popup B covers A, 0 when the Normal C covers B. Only the panel
  // directly below is told, so A hears nothing when C opens.
  EXPECT_EQ(Calls(), "A:OnOpen:nil B:OnOpen:nil A:Secondary:1:B C:OnOpen:c B:Secondary:0:C");

  ClearCalls();
  ui->CloseTop();
  EXPECT_EQ((std::vector<int>{Order("A"), Order("B"), Order("C")}), (std::vector<int>{2, 4, -1}));
  EXPECT_EQ(Calls(), "C:OnClose B:Top:1") << "the new top hears its own kind";
  EXPECT_FALSE(BlockRaised());
  EXPECT_EQ(ui->GetTopUI()->name, "B");
}

TEST_F(UIMgrTest, ClosingDestroysTheInstanceAndKeepsTheEntry) {
  auto cfg = Register("A");
  ui->Open("A");
  // This Ref does not keep the object alive: it tests false once the object is destroyed, which
  // the check after the step relies on.
  engine::Ref<engine::SceneObject> instance(ui->GetUI("A"));
  // Set by hand to give a known starting state, so that the Closed read below must have been
  // written by Close.
  cfg->state = UIState::Opened;
  ui->Close("A");
  EXPECT_EQ(cfg->state, UIState::Closed);
  EXPECT_FALSE(cfg->instance);
  EXPECT_EQ(UIMgr::UICanvas()->gameObject().Find("A"), nullptr) << "off the canvas at once";
  // Close takes the panel off the canvas within the call. Destruction is checked a frame later, so
  // code that holds a pointer to the instance must not use it after that.
  tp.Step();
  EXPECT_FALSE(instance) << "destroyed";
  EXPECT_EQ(ui->GetCacheUI("A"), cfg);
  EXPECT_TRUE(cfg->template_) << "a cached entry keeps its template";
  ui->Open("A");
  EXPECT_TRUE(ui->IsOpen("A")) << "a fresh instance";
  EXPECT_NE(ui->GetUI("A"), nullptr);
}

TEST_F(UIMgrTest, TheSecondaryNotificationWaitsForTheOpenAnimation) {
  Register("Below");
  Register("Top", UIType::Popup, "panelopen");
  ui->Open("Below");
  ClearCalls();
  ui->Open("Top", std::string("p"));
  // OnOpen runs inside Open, while the panel is still inactive and before its clip has arrived.
  // The panel below is not told yet. With panels at 2 and 4, the raised block panel is at 6.
  EXPECT_EQ(Calls(), "Top:OnOpen:p");
  EXPECT_FALSE(ui->GetUI("Top")->activeSelf()) << "shown when its animation starts";
  EXPECT_TRUE(BlockRaised());
  EXPECT_EQ(BlockOrder(), 6);
  // The clip comes from a bundle, so the number of frames before it starts is not fixed; the timed
  // steps below count from the moment the panel is shown.
  ASSERT_TRUE(StepUntil([&] { return ui->GetUI("Top")->activeSelf(); }));  // the clip arrives from its bundle
  EXPECT_EQ(Calls(), "Top:OnOpen:p") << "the clip plays for its length first";
  engine::SceneObject* top = ui->GetUI("Top");
  engine::AnimationState* state = UITools::GetAnimationState(top, "panelopen");
  ASSERT_TRUE(state) << "played on the panel's root";
  EXPECT_FLOAT_EQ(state->length(), 0.25f);
  // Five steps of 0.02 s reach about 0.1 s of the 0.25 s clip, so the scale must lie strictly
  // between 0.8 and the final 1.
  tp.StepFrames(5, 0.02);
  const float midScale = top->transform().localScale.x;
  EXPECT_GT(midScale, 0.8f);
  EXPECT_LT(midScale, 1.0f) << "the clip scales the panel up";
  tp.StepFrames(5, 0.02);  // 0.2 s of the clip's 0.25 s
  EXPECT_EQ(Calls(), "Top:OnOpen:p");
  EXPECT_TRUE(BlockRaised());
  // Four more steps make 14 x 0.02 = 0.28 s, past the clip's end. Only then does the panel hear
  // that its animation finished, followed by the secondary notice to the panel below and the
  // lowering of the block panel.
  tp.StepFrames(4, 0.02);
  EXPECT_EQ(Calls(), "Top:OnOpen:p Top:AfterOpenAni Below:Secondary:1:Top");
  EXPECT_FALSE(BlockRaised());
  EXPECT_FLOAT_EQ(top->transform().localScale.x, 1.0f);
  EXPECT_EQ(UITools::GetAnimationState(top, "nothing"), nullptr);
}

TEST_F(UIMgrTest, ACloseAnimationPlaysBeforeTheCloseFinishes) {
  Register("Below");
  // The descriptor reads NodePath|AnimationName. The recording panel has no child called Inner, so
  // the lookup logs an error and the clip plays on the panel's root instead.
  Register("Top", UIType::Popup, "", "Inner|panelclose");
  ui->Open("Below");
  ui->Open("Top");
  ClearCalls();
  engine::LogCapture log;
  ui->Close("Top");
  // Only the script's before-close hook has run when Close returns. OnClose and the notice to the
  // panel below wait for the clip, and the block panel stays raised until then.
  EXPECT_EQ(Calls(), "Top:BeforeCloseAni");
  EXPECT_TRUE(BlockRaised());
  ASSERT_TRUE(StepUntil([&] { return !ui->IsOpen("Top"); }));
  EXPECT_EQ(Calls(), "Top:BeforeCloseAni Top:OnClose Below:Top:0");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Don't found any animation node of Inner")) << "played on the root";
  EXPECT_FALSE(BlockRaised());
}

TEST_F(UIMgrTest, BringToFrontReordersWithoutNotifications) {
  for (const char* n : {"A", "B", "C"}) Register(n);
  for (const char* n : {"A", "B", "C"}) ui->Open(n);
  ClearCalls();
  // Moving A to the end of the stack renumbers everyone: B drops from 4 to 2, C from 6 to 4, and A
  // rises from 2 to 6. No script hears of it, so a panel cannot count on OnBecomeTopUI each time
  // it comes to the front.
  ui->BringToFront("A");
  EXPECT_EQ((std::vector<int>{Order("B"), Order("C"), Order("A")}), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(ui->GetTopUI()->name, "A");
  EXPECT_EQ(Calls(), "");
  engine::LogCapture log;
  ui->BringToFront("Nobody");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Nobody isn't in uiStatck. Don't bring to front."));
}

TEST_F(UIMgrTest, APinnedPanelKeepsOrder20) {
  for (const char* n : {"A", "B", "C"}) Register(n);
  ui->Open("A");
  // Pinning replaces the order from the stack, 2 for A here, with a fixed 20. A's place in the
  // stack is unaffected, which is why BringToFront followed by CloseTop below still closes it.
  ui->SetTopPanel("A");
  EXPECT_EQ(Order("A"), 20);
  ui->Open("B");
  ui->Open("C");
  ui->BringToFront("A");
  ui->CloseTop();  // closes A, the top of the stack
  // The reopened A is a new instance in third place, which would give it order 6. It gets 20
  // because the flag belongs to the registry entry, which outlives the closed instance.
  ui->Open("A");
  EXPECT_EQ(Order("A"), 20) << "the flag stays for the entry's life";
  EXPECT_EQ((std::vector<int>{Order("B"), Order("C")}), (std::vector<int>{2, 4}));
  // An unregistered name throws here, whereas Open and BringToFront only log an error, so a C++
  // caller has to register the panel first.
  EXPECT_THROW(ui->SetTopPanel("Unregistered"), std::out_of_range);
}

TEST_F(UIMgrTest, SendMsgGoesTopDownAndStopsAtTheFirstBrokenEntry) {
  for (const char* n : {"A", "B", "C"}) Register(n);
  for (const char* n : {"A", "B", "C"}) ui->Open(n);
  ClearCalls();
  ui->SendMsg("tick", 3);
  EXPECT_EQ(Calls(), "C:Msg:tick:3 B:Msg:tick:3 A:Msg:tick:3");

  ClearCalls();
  engine::LogCapture log;
  // Clears only the entry's reference while B stays in the stack. The walk logs and stops there,
  // so A, further down, does not get the message.
  ui->GetCacheUI("B")->instance.reset();
  ui->SendMsg("tick", std::string("x"));
  EXPECT_EQ(Calls(), "C:Msg:tick:x");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "ui or ui.instance is null."));

  ClearCalls();
  // The UI root stands in as a live object without a LuaUIBase, which ends the walk just as an
  // empty instance does. An error raised inside OnMessage is different: the walk carries on past
  // it.
  ui->GetCacheUI("B")->instance = engine::Ref<engine::SceneObject>(UIMgr::UIRoot());  // no controller there
  ui->SendMsg("tick", {});
  EXPECT_EQ(Calls(), "C:Msg:tick:nil");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Missing component of LuaUIBase."));
}

TEST_F(UIMgrTest, PreloadReportsEachEntryAndCompletesOnce) {
  Register("A");
  Register("B", UIType::Normal, "", "", false);  // not cached: counts at once
  Register("C");
  ui->AddUIToCache(std::make_shared<UICfg>("MainPanel", UIType::Normal, LoadSource::AssetBundle, "", "", true));
  std::vector<float> progress;
  int completed = 0;
  // Four entries make steps of 1/4. A and C load from Resources within the call and the uncached B
  // counts without loading, giving 0.75 at once; the bundle entry brings the last quarter some
  // frames later.
  ui->Load([&] { ++completed; }, [&](float p) { progress.push_back(p); });
  EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(completed, 0) << "the bundle entry answers later";
  ASSERT_TRUE(StepUntil([&] { return completed > 0; }));
  EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  // Further frames would reveal a second completion call.
  tp.StepFrames(5);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(ui->GetCacheUI("MainPanel")->template_);
  EXPECT_FALSE(ui->GetCacheUI("B")->template_);

  engine::LogCapture log;
  // No frame is stepped before the count, so all four entries report within this call, MainPanel
  // included now that its template is held. Each throw is caught and logged by itself, and a null
  // completion callback is accepted.
  ui->Load(nullptr, [](float) { throw std::runtime_error("progress bar gone"); });
  EXPECT_EQ(log.Count(LogLevel::Error, "记载UI资源错误：progress bar gone"), 4u) << "counting goes on";
}

// With nothing registered there is neither progress nor completion, so a caller that waits for the
// completion callback must handle an empty registry itself.
TEST_F(UIMgrTest, PreloadOfAnEmptyRegistryCallsNothing) {
  bool called = false;
  ui->Load([&] { called = true; }, [&](float) { called = true; });
  tp.StepFrames(3);
  EXPECT_FALSE(called);
}

TEST_F(UIMgrTest, OpeningAnOpenPanelAgainKeepsOneCopy) {
  Register("A");
  ui->Open("A");
  engine::LogCapture log;
  // The whole list of errors is compared, so the repeated Open may log exactly one. It must also
  // lower the block panel again, or input would stay blocked.
  ui->Open("A");
  EXPECT_EQ(log.texts(LogLevel::Error), (std::vector<std::string>{"There be same ui A in UIRoot."}));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Exist same UI of A in UIStack."));
  EXPECT_EQ(ui->uiStack().size(), 1u);
  EXPECT_FALSE(BlockRaised());
}

TEST_F(UIMgrTest, AThreePartDescriptorOpensWithoutAnimation) {
  // Three parts fit neither accepted form, AnimationName nor NodePath|AnimationName.
  Register("A", UIType::Normal, "x|y|z");
  engine::LogCapture log;
  ui->Open("A");
  EXPECT_TRUE(log.Contains(LogLevel::Error,
                           "Format is failed of animation name: AnimationName or NodePath|AnimationName "));
  // OnAfterPlayOpenAnimation still runs although nothing was played. With an empty descriptor the
  // script does not get that call, as the plain opens in the other tests show.
  EXPECT_EQ(Calls(), "A:OnOpen:nil A:AfterOpenAni");
  EXPECT_TRUE(ui->GetUI("A")->activeSelf());
  EXPECT_FALSE(BlockRaised());
}

TEST_F(UIMgrTest, AMissingClipIsLoggedAndTheOpenCompletes) {
  Register("Below");
  Register("A", UIType::Popup, "nosuchclip");
  ui->Open("Below");
  engine::LogCapture log;
  ui->Open("A");
  // The failed clip load is reported in a later frame, so the test waits for the block panel to
  // come down, which marks the end of the open.
  ASSERT_TRUE(StepUntil([&] { return !BlockRaised(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Loading ui animation is failed. name:nosuchclip"));
  EXPECT_TRUE(ui->GetUI("A")->activeSelf());
  // A substring search, so the test fixes only that the panel below is still told, and not which
  // other calls are recorded.
  EXPECT_NE(Calls().find("Below:Secondary:1:A"), std::string::npos);
}

TEST_F(UIMgrTest, ABuiltInPanelOpensWithinOpenABundlePanelWhenItsLoadCompletes) {
  Register("Builtin");
  ui->Open("Builtin");
  EXPECT_TRUE(ui->IsOpen("Builtin")) << "within the call";
  EXPECT_TRUE(ui->GetUI("Builtin")->activeSelf());

  ui->AddUIToCache(std::make_shared<UICfg>("MainPanel", UIType::Normal, LoadSource::AssetBundle, "", "", true));
  // The open parameter may be a Lua table as well as a string. Because this panel's bundle loads
  // over several frames, Open returns with the panel not yet open and the block panel holding off
  // input.
  ui->Open("MainPanel", env().DoString("return { headmaster = 'Mr. Test' }"));
  EXPECT_FALSE(ui->IsOpen("MainPanel"));
  EXPECT_TRUE(BlockRaised());
  ASSERT_TRUE(StepUntil([&] { return ui->IsOpen("MainPanel"); }));
  EXPECT_FALSE(BlockRaised());
  engine::SceneObject* panel = ui->GetUI("MainPanel");
  EXPECT_EQ(panel->name(), "MainPanel");
  EXPECT_TRUE(panel->Find("Buttons/Close")) << "the demo's template from its bundle";
  EXPECT_EQ((std::vector<int>{Order("Builtin"), Order("MainPanel")}), (std::vector<int>{2, 4}));
}

TEST_F(UIMgrTest, APanelScriptWithOnlyOnOpen) {
  // Indexing p.greeting would raise a script error if the table did not arrive intact, and the
  // empty error list at the end would catch that.
  WritePanel("Only", "function OnOpen(p) record('Only:OnOpen:' .. p.greeting) end");
  Register("Top");
  ui->AddUIToCache(std::make_shared<UICfg>("Only", UIType::Normal, LoadSource::Resources, "", "", false));
  engine::LogCapture log;
  ui->Open("Only", env().DoString("return { greeting = 'hi' }"));
  // From here the script of Only is due a secondary notice, a message, a top notice and a close,
  // none of which it defines. Each absent function has to be skipped without logging an error.
  ui->Open("Top");
  ui->SendMsg("m", {});
  ui->Close("Top");
  ui->Close("Only");
  EXPECT_EQ(Calls(), "Only:OnOpen:hi Top:OnOpen:nil Top:Msg:m:nil Top:OnClose");
  EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{});
}

TEST_F(UIMgrTest, ScriptErrorsAreLoggedAndTheSequenceGoesOn) {
  // Level 0 keeps Lua from putting a source position in front of the text, so the checks below can
  // match the log prefix and the message as one string. OnClose records before it fails, to prove
  // that it was reached.
  WritePanel("Broken", R"(
    function OnOpen() error('open broke', 0) end
    function OnAfterPlayOpenAnimation() error('after broke', 0) end
    function OnBeforePlayCloseAnimation() error('before broke', 0) end
    function OnClose() record('Broken:OnClose') error('close broke', 0) end)");
  ui->AddUIToCache(std::make_shared<UICfg>("Broken", UIType::Normal, LoadSource::Resources, "panelopen", "panelclose", true));
  Register("Below");
  ui->Open("Below");
  ClearCalls();
  engine::LogCapture log;
  bool callback = false;
  ui->Open("Broken", {}, false, [&](engine::SceneObject*) { callback = true; });
  // The callback comes after OnOpen and is lost with its error, but the open itself goes on: the
  // panel is still animated, shown and kept in the stack.
  EXPECT_FALSE(callback) << "OnOpen's error skips the caller's callback";
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "panel of Broken is error。"));
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "open broke"));
  ASSERT_TRUE(StepUntil([&] { return !BlockRaised(); }));
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "执行OnAfterPlayOpenAnimation函数时有异常："));
  EXPECT_TRUE(ui->IsOpen("Broken"));
  ui->Close("Broken");
  // Logged within Close itself. The failing hook does not cancel the close animation, so the panel
  // goes away some frames later.
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "关闭UI Broken 调用OnBeforePlayCloseAnimation时异常："));
  ASSERT_TRUE(StepUntil([&] { return !ui->IsOpen("Broken"); })) << "a failing OnClose still closes";
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "关闭UI Broken，时出现异常：close broke"));
  EXPECT_EQ(Calls(), "Below:Secondary:0:Broken Broken:OnClose Below:Top:0")
      << "the close animation still played, and the panel below became the top";
  EXPECT_EQ(UIMgr::UICanvas()->gameObject().Find("Broken"), nullptr);
  EXPECT_EQ(ui->GetTopUI()->name, "Below");
  EXPECT_FALSE(BlockRaised());
}

TEST_F(UIMgrTest, ErrorsOfTheTopAndSecondaryNotificationsAreLoggedAndTheBlockPanelLowered) {
  // Both hooks belong to the panel underneath, so its errors strike at the tail of another panel's
  // open or close, just when the block panel has to be lowered.
  WritePanel("Under", R"(
    function OnBecomeSecondaryUI() error('secondary broke', 0) end
    function OnBecomeTopUI() error('top broke', 0) end)");
  ui->AddUIToCache(std::make_shared<UICfg>("Under", UIType::Normal, LoadSource::Resources, "", "", true));
  Register("Over", UIType::Popup);
  engine::LogCapture log;
  ui->Open("Under");
  ui->Open("Over");
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "打开UIOver结束后异常：secondary broke"));
  EXPECT_TRUE(ui->IsOpen("Over"));
  EXPECT_FALSE(BlockRaised());
  // Under fails only after Over has left the stack, so the error is logged under Over's name and
  // Over still counts as closed.
  ui->Close("Over");
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "关闭UI Over，时出现异常：top broke"));
  EXPECT_FALSE(ui->IsOpen("Over"));
  EXPECT_FALSE(BlockRaised());

  // A panel below whose instance went away (scripts may clear it) is reported, not called.
  auto gone = Register("Gone");
  // The open animation delays the notice to the panel below, which leaves time to clear that
  // panel's instance first.
  Register("Next", UIType::Normal, "panelopen");
  ui->Open("Gone");
  ui->Open("Next");
  gone->instance.reset();
  ASSERT_TRUE(StepUntil([&] { return !BlockRaised(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Don't instance object."));
}

TEST_F(UIMgrTest, ABrokenRootOrAnEntryWithoutInstanceIsReported) {
  engine::LogCapture log;
  // The instance cleared while its close animation plays: the close cannot finish, and says so.
  auto cfg = Register("A", UIType::Normal, "", "panelclose");
  ui->Open("A");
  ui->Close("A");
  EXPECT_TRUE(BlockRaised());
  // With the instance gone, the end of the animation has nothing to close. The block panel must
  // still come down, or all input would stay blocked.
  cfg->instance.reset();
  ASSERT_TRUE(StepUntil([&] { return !BlockRaised(); }));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "uiCfg or uiCfg.instance is null"));

  // Without the block panel and with the camera gone, ordering and blocking only log.
  Register("B");
  Register("C");
  ui->Open("B");
  // B was opened first so that the root and its block panel exist to be destroyed. Opening C then
  // logs the loss and still completes.
  tp.player().DestroyImmediate(UIMgr::BlockPanel());
  ui->Open("C");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "blockPanelToTop:_blockPanel is null"));
  EXPECT_TRUE(ui->IsOpen("C"));
  tp.player().DestroyImmediate(&UIMgr::UICamera()->gameObject());
  ui->BringToFront("B");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Missing UIRoot or camera."));
}

TEST_F(UIMgrTest, FailureTexts) {
  // One capture spans the whole test and its messages pile up, so a text that appears twice needs
  // a count to tell the calls apart.
  engine::LogCapture log;
  ui->Open("Nobody");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Don't found any UI of Nobody,Please call AddUI."));

  ui->AddUIToCache(nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "uiCfg is null."));
  auto first = Register("A");
  // The first registration of a name wins: the second entry is refused with an error, and the
  // lookup below still returns the first object.
  ui->AddUIToCache(std::make_shared<UICfg>("A", UIType::Popup, LoadSource::Resources, "", "", false));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "ui is exist."));
  EXPECT_EQ(ui->GetCacheUI("A"), first);
  EXPECT_EQ(ui->GetCacheUI(""), nullptr);
  ui->RemoveUIFromCache("");
  // One from the lookup and one from the removal, both given an empty name.
  EXPECT_EQ(log.Count(LogLevel::Error, "name is empty."), 2u);

  ui->Close("A");  // nothing open: nothing happens
  ui->Open("A");
  // Closing an unopened name is silent while no panel is open, as above, but logs an error here
  // because A is in the stack.
  ui->Close("Other");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "UI Other没有打开不能关闭~"));
  ui->CloseAll(true);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "弃用了"));
  EXPECT_TRUE(ui->IsOpen("A"));

  ui->AddUIToCache(std::make_shared<UICfg>("Missing", UIType::Normal, LoadSource::Resources, "", "", true));
  // A failed load leaves no panel, yet Open has to run to its end so that the block panel is
  // lowered.
  ui->Open("Missing");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Loading ui is failed of Missing"));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Don't add ui to UIRoot."));
  EXPECT_FALSE(BlockRaised());

  // This template is wrong in two ways, layer 0 instead of the UI layer 5 and no LuaUIBase. The
  // instance gets as far as the canvas and has to be taken off again, with the entry's reference
  // cleared.
  tests::WriteFile(tp.packageDir() / "Resources" / "UIPrefab" / "Plain.json", R"({"name": "Plain", "layer": 0, "rect": {}})");
  ui->AddUIToCache(std::make_shared<UICfg>("Plain", UIType::Normal, LoadSource::Resources, "", "", false));
  ui->Open("Plain");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Not in layer of UI."));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Missing component of LuaUIBase."));
  EXPECT_EQ(UIMgr::UICanvas()->gameObject().Find("Plain"), nullptr) << "removed from the canvas";
  EXPECT_FALSE(ui->GetCacheUI("Plain")->instance);
  EXPECT_FALSE(BlockRaised());

  UIMgr::LoadUI("A", nullptr, LoadSource::Resources);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "cb is null."));
  bool answered = false;
  // A value outside the known sources is logged and the callback is not run, so a caller that
  // waits for an answer gets none.
  UIMgr::LoadUI("A", [&](auto) { answered = true; }, static_cast<LoadSource>(7));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "未知的加载类型！"));
  EXPECT_FALSE(answered);
  // Starts out non-null, so the null afterwards proves that the callback ran and was handed null
  // for the empty name.
  std::shared_ptr<engine::ObjectTemplate> none = std::make_shared<engine::ObjectTemplate>("x", nlohmann::ordered_json::object());
  UIMgr::LoadUI("", [&](auto t) { none = t; }, LoadSource::Resources);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(UIMgr::CreateDefaultCanvas(nullptr, UIMgr::UICamera()), nullptr);
  EXPECT_EQ(UIMgr::CreateDefaultCanvas(UIMgr::UIRoot(), nullptr), nullptr);
  EXPECT_EQ(UIMgr::CreateDefaultCanvas(main.get(), UIMgr::UICamera()), nullptr);
  EXPECT_EQ(UIMgr::CreateBlockPanel(nullptr), nullptr);
  for (const char* text : {"uiRoot is null.", "canvasCamera is null.", "Creating canvas must be UI Root", "parent is null."})
    EXPECT_TRUE(log.Contains(LogLevel::Error, text)) << text;
}

TEST_F(UIMgrTest, ASecondManagerReplacesTheFirst) {
  engine::LogCapture log;
  // Adding the second manager destroys the first on the spot, so the fixture's ui pointer dangles
  // from here on and the rest of the test must not use it.
  UIMgr* second = engine::SceneObject::Create("Other")->AddComponent<UIMgr>();
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Don't exist multiple UIMgr!"));
  EXPECT_EQ(UIMgr::Instance(), second);
  EXPECT_EQ(main->GetComponent<UIMgr>(), nullptr) << "the older one was destroyed at once";
  // Destroying the current manager also clears the static instance, so nothing is left pointing at
  // a dead component.
  tp.player().DestroyImmediate(&second->gameObject());
  EXPECT_EQ(UIMgr::Instance(), nullptr);
}

// What panel scripts rely on: each case sets up its panels and checks one rule.
TEST_F(UIMgrTest, RulesPanelScriptsRelyOn) {
  // The cases share one fixture and run in order. Names must differ between them because a second
  // registration is refused, and each case closes its panels and clears the recorded calls where
  // it compares them.
  const struct {
    const char* what;
    std::function<void()> check;
  } cases[] = {
      {"a failing OnMessage is logged and the panels below still hear the message",
       [&] {
         Register("MsgA");
         WritePanel("MsgBroken", "function OnMessage() error('message broke', 0) end");
         ui->AddUIToCache(std::make_shared<UICfg>("MsgBroken", UIType::Normal, LoadSource::Resources, "", "", true));
         Register("MsgC");
         // The failing panel is opened in the middle, so the message has to get past it to reach
         // MsgA.
         for (const char* n : {"MsgA", "MsgBroken", "MsgC"}) ui->Open(n);
         ClearCalls();
         engine::LogCapture log;
         EXPECT_NO_THROW(ui->SendMsg("tick", 1));
         EXPECT_EQ(Calls(), "MsgC:Msg:tick:1 MsgA:Msg:tick:1");
         EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "message broke"));
         for (const char* n : {"MsgC", "MsgBroken", "MsgA"}) ui->Close(n);
       }},
      {"a panel script sees Awake, then OnOpen, then its enable function once shown",
       [&] {
         WritePanel("Life", R"(
           function Awake() record('Awake') end
           function OnEnable() record('OnEnable') end
           function OnDisable() record('OnDisable') end
           function OnOpen(p) record('OnOpen:' .. tostring(p)) end)");
         ui->AddUIToCache(std::make_shared<UICfg>("Life", UIType::Normal, LoadSource::Resources, "", "", true));
         ClearCalls();
         ui->Open("Life", std::string("p"));
         tp.Step();
         // Awake comes first, so a script can prepare state that its OnOpen uses. The exact match
         // also shows that no OnDisable slips in between.
         EXPECT_EQ(Calls(), "Awake OnOpen:p OnEnable");
         ui->Close("Life");
       }},
      {"finishing a close lets go of an asset only the closed panel used",
       [&] {
         // Registered as not cached, since a cached entry would itself hold the template and keep
         // it alive after the close.
         ui->AddUIToCache(std::make_shared<UICfg>("MainPanel", UIType::Normal, LoadSource::AssetBundle, "", "", false));
         ui->Open("MainPanel");
         ASSERT_TRUE(StepUntil([&] { return ui->IsOpen("MainPanel"); }));
         auto record = AssetsManager::AssetBundles::AssetBundleMgr::GetLoadedAssetBundle("ui/uiprefab/mainpanel.ab");
         ASSERT_TRUE(record && record->assetBundle);
         // A weak pointer, because a strong one would keep the template alive and defeat the
         // check. The handle returned by LoadAsset is a temporary that ends with this statement.
         std::weak_ptr<engine::ObjectTemplate> used = record->assetBundle->LoadAsset("mainpanel").As<engine::ObjectTemplate>();
         ASSERT_FALSE(used.expired());
         ui->Close("MainPanel");
         tp.StepFrames(2);
         EXPECT_TRUE(used.expired()) << "the panel's template is still held after its close";
         EXPECT_TRUE(record->assetBundle->LoadAsset("mainpanel")) << "and is read anew when asked for";
       }},
      {"UITools.DelayCallback(delay, callback) waits on the UI manager",
       [&] {
         ClearCalls();
         env().DoString("UITools.DelayCallback(0.5, function() record('fired') end)");
         // Twenty default steps must fall short of 0.5 s and forty must pass it, so the case holds
         // for a default step between roughly 0.0125 s and 0.025 s.
         tp.StepFrames(20);
         EXPECT_EQ(Calls(), "");
         tp.StepFrames(20);
         EXPECT_EQ(Calls(), "fired");
         env().DoString("UITools.DelayCallback(UIMgr.Instance, 0.1, function() record('owner') end)");
         tp.StepFrames(10);
         EXPECT_EQ(Calls(), "fired owner") << "the owner form stays";
       }},
      {"a Lua table or the bound record given to Open reaches the tips dialog",
       [&] {
         ui->AddUIToCache(std::make_shared<UICfg>("UpdateTipsPanel", UIType::Popup, LoadSource::Resources, "", "", true));
         // Each text is pasted into the Open call as a Lua expression, which is why the second
         // wraps its statements in a function that is called at once.
         for (const char* param : {"{ title = 'T', content = 'from a table', ok = 'OK', forbidClose = true }",
                                   "(function() local p = UpdateTipsPanel.Param(); p.title = 'T'; "
                                   "p.content = 'from the record'; p.ok = 'OK'; p.forbidClose = true; return p end)()"}) {
           SCOPED_TRACE(param);
           env().DoString(std::string("UIMgr.Instance:Open('UpdateTipsPanel', ") + param + ", false, nil)");
           auto* dialog = ui->GetUI("UpdateTipsPanel")->GetComponent<UpdateTipsPanel>();
           ASSERT_TRUE(dialog);
           EXPECT_EQ(dialog->param().title, "T");
           EXPECT_NE(dialog->param().content.find("from "), std::string::npos);
           EXPECT_EQ(dialog->param().ok, "OK");
           EXPECT_TRUE(dialog->param().forbidClose);
           ui->Close("UpdateTipsPanel");
           // Gives the closed dialog time to be destroyed before the next round opens the same
           // name.
           tp.StepFrames(2);
         }
       }},
  };
  // A failed ASSERT inside a check returns from that lambda only, so the later cases still run,
  // possibly with a panel left open. The trace names the case in any failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
  }
}

}  // namespace

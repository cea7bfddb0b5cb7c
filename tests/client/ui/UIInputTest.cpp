// Input through the event system into the UI framework's components: clicks at screen positions
// reach a panel's listener, the raised block panel swallows them, a raycast filter lets them
// through to what lies below; the listener's double click and tooltip timing, and click-to-close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/EventSystem.h"
#include "tests/client/ui/UIFixture.h"
#include "ui/ClickClosePanel.h"
#include "ui/UIEventListener.h"

namespace {

using engine::SceneObject;

// Refuses every point inside a rectangle of screen pixels (a hole in an overlay).
class HoleFilter : public engine::Component, public engine::ICanvasRaycastFilter {
  QM_COMPONENT(HoleFilter)

 public:
  engine::Rect hole;
  bool IsRaycastLocationValid(const glm::vec2& p, engine::Camera*) override { return !hole.Contains(p); }
};

// A full-screen panel with a 200 x 100 button at the centre of the screen (540, 960), or with a
// full-screen overlay image instead.
std::string PanelChildren(bool overlay) {
  if (overlay)
    return R"("children": [{"name": "Overlay", "layer": 5,
      "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "offsetMin": [0, 0], "offsetMax": [0, 0]},
      "components": [{"type": "Image", "fields": {"color": [0, 0, 0, 0.5]}}]}])";
  return R"("children": [{"name": "Button", "layer": 5,
      "rect": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [200, 100]},
      "components": [{"type": "Image"}]}])";
}

class UIInputTest : public ::testing::Test, protected tests::UIFixture {
 protected:
  const glm::vec2 kButton{540, 960};

  void AddPanel(const std::string& name, bool overlay, const std::string& openAni = "") {
    WritePanel(name, RecordingScript(name), PanelChildren(overlay));
    ui->AddUIToCache(std::make_shared<UICfg>(name, UIType::Normal, LoadSource::Resources, openAni, "", true));
  }
  // Counts the clicks on a panel's button.
  int* CountClicks(const std::string& panel) {
    auto* count = &clicks[panel];
    UIEventListener::Get(*ui->GetUI(panel)->Find("Button"))->onClick = [count](SceneObject*) { ++*count; };
    return count;
  }
  void Click(glm::vec2 at) {
    engine::EventSystem::current()->Click(at);
    tp.Step();
  }
  std::map<std::string, int> clicks;
};

TEST_F(UIInputTest, AClickAtAButtonsScreenPositionReachesItsListener) {
  AddPanel("A", false);
  ui->Open("A");
  int* count = CountClicks("A");
  Click(kButton);
  EXPECT_EQ(*count, 1);
  Click(kButton + glm::vec2(150, 0));  // beside the button
  EXPECT_EQ(*count, 1);
}

TEST_F(UIInputTest, TheRaisedBlockPanelSwallowsClicks) {
  AddPanel("A", false);
  WritePanel("Anim", RecordingScript("Anim"));
  ui->AddUIToCache(std::make_shared<UICfg>("Anim", UIType::Popup, LoadSource::Resources, "panelopen", "", true));
  ui->Open("A");
  int* count = CountClicks("A");
  ui->Open("Anim");  // the block panel stays raised while its animation plays
  ASSERT_TRUE(UIMgr::BlockPanel()->activeSelf());
  Click(kButton);
  EXPECT_EQ(*count, 0) << "swallowed";
  ASSERT_TRUE(StepUntil([] { return !UIMgr::BlockPanel()->activeSelf(); }));
  Click(kButton);
  EXPECT_EQ(*count, 1) << "through once the block panel is lowered (the popup has no graphic there)";
}

TEST_F(UIInputTest, ARaycastFilterThatRefusesAPointLetsTheClickThroughToWhatLiesBelow) {
  AddPanel("Below", false);
  AddPanel("Mask", true);
  ui->Open("Below");
  int* count = CountClicks("Below");
  ui->Open("Mask");
  Click(kButton);
  EXPECT_EQ(*count, 0) << "the overlay above takes the hit";
  auto* filter = ui->GetUI("Mask")->Find("Overlay")->AddComponent<HoleFilter>();
  filter->hole = engine::Rect{440, 910, 200, 100};
  Click(kButton);
  EXPECT_EQ(*count, 1) << "the hole lets it through";
  Click({100, 100});
  EXPECT_EQ(*count, 1);
}

TEST_F(UIInputTest, DoubleClicksByRealTime) {
  AddPanel("A", false);
  ui->Open("A");
  std::string events;
  UIEventListener* l = UIEventListener::Get(*ui->GetUI("A")->Find("Button"));
  l->onClick = [&](SceneObject*) { events += "click "; };
  l->onDoubleClick = [&](SceneObject*) { events += "double "; };
  tp.player().time().setTimeScale(0.1);  // game time does not matter
  // Clicks at real times 1.0, 1.3, 1.35 and 1.5: the second and third fall within 0.4 s of the
  // first; the fourth does not and becomes the new first click (then 1.8 is a double again).
  struct Step {
    double at;
    std::string expected;
  };
  double now = tp.player().time().realtimeSinceStartup();
  for (const Step& s : {Step{1.0, "click "}, Step{1.3, "click double "}, Step{1.35, "click double "},
                        Step{1.5, "click "}, Step{1.8, "click double "}}) {
    tp.clock().Advance(s.at - now);
    now = s.at;
    events.clear();
    engine::EventSystem::current()->Click(kButton);
    tp.Step(0.0);
    EXPECT_EQ(events, s.expected) << "at " << s.at;
  }
}

TEST_F(UIInputTest, ALongPressShowsTheTooltipAndMaySwallowTheClick) {
  AddPanel("A", false);
  ui->Open("A");
  SceneObject* button = ui->GetUI("A")->Find("Button");
  std::string events;
  struct Case {
    bool triggerClickAfterTooltip;
    bool withTooltip;
    double hold;
    std::string expected;
  };
  for (const Case& c : {Case{false, true, 0.5, "press:1 tooltip:1 press:0 tooltip:0 "},
                        Case{true, true, 0.5, "press:1 tooltip:1 press:0 tooltip:0 click "},
                        Case{false, false, 0.5, "press:1 press:0 click "},
                        Case{false, true, 0.3, "press:1 press:0 click "}}) {
    UIEventListener* l = UIEventListener::Get(*button, c.triggerClickAfterTooltip, 0.0f, 0.4f);
    l->onPress = [&](SceneObject*, bool down) { events += std::string("press:") + (down ? "1 " : "0 "); };
    l->onClick = [&](SceneObject*) { events += "click "; };
    l->onTooltip = nullptr;
    if (c.withTooltip) l->onTooltip = [&](SceneObject*, bool shown) { events += std::string("tooltip:") + (shown ? "1 " : "0 "); };
    events.clear();
    engine::EventSystem::current()->PointerDown(kButton);
    tp.Step(0.1);
    for (double held = 0.0; held + 0.1 <= c.hold + 1e-9; held += 0.1) tp.Step(0.1);
    engine::EventSystem::current()->PointerUp(kButton);
    tp.Step(0.1);
    EXPECT_EQ(events, c.expected) << "hold " << c.hold << " tooltip " << c.withTooltip << " trigger "
                                  << c.triggerClickAfterTooltip;
    tp.StepFrames(10, 0.1);  // no late tooltip
    EXPECT_EQ(events, c.expected);
  }
}

TEST_F(UIInputTest, LeavingTheElementCancelsThePendingTooltip) {
  AddPanel("A", false);
  ui->Open("A");
  std::string events;
  UIEventListener* l = UIEventListener::Get(*ui->GetUI("A")->Find("Button"));
  l->onTooltip = [&](SceneObject*, bool shown) { events += shown ? "shown " : "hidden "; };
  engine::EventSystem::current()->PointerDown(kButton);
  tp.Step(0.1);
  engine::EventSystem::current()->PointerMove({10, 10});  // off the button, still pressed
  tp.Step(0.1);
  EXPECT_FALSE(l->tooltipPending());
  tp.StepFrames(10, 0.1);
  EXPECT_EQ(events, "");
}

TEST_F(UIInputTest, GetKeepsTheCallbacksAndOverwritesTheSettings) {
  auto go = SceneObject::Create("Element");
  UIEventListener* l = UIEventListener::Get(*go, true, 0.2f, 0.9f);
  int clicked = 0;
  l->onClick = [&](SceneObject*) { ++clicked; };
  UIEventListener* again = UIEventListener::Get(*go);
  EXPECT_EQ(again, l);
  EXPECT_EQ(go->GetComponents<UIEventListener>().size(), 1u);
  EXPECT_FALSE(l->_isTriggerClickAfterShowTooltip);
  EXPECT_EQ(l->_doubleClickThreshold, 0.4f);
  EXPECT_EQ(l->_tooltipThreshold, 0.4f);
  ASSERT_TRUE(l->onClick);
  l->onClick(go.get());
  EXPECT_EQ(clicked, 1);
}

TEST_F(UIInputTest, ClickToCloseHonoursItsThresholdAndTheGuidance) {
  AddPanel("Dialog", false);
  struct Case {
    bool guide;
    std::vector<double> clicksAt;  // real-time gaps before each click
    bool closed;
  };
  for (const Case& c : {Case{false, {1.0}, true}, Case{true, {1.0, 0.5}, false}}) {
    SysCfg::isGuide = c.guide;
    ui->Open("Dialog");
    SceneObject* button = ui->GetUI("Dialog")->Find("Button");
    auto* closer = button->AddComponent<ClickClosePanel>();
    closer->closePanelName = "Dialog";
    for (double gap : c.clicksAt) {
      tp.clock().Advance(gap);
      Click(kButton);
    }
    EXPECT_EQ(!ui->IsOpen("Dialog"), c.closed) << "guide " << c.guide;
    SysCfg::isGuide = false;
    if (ui->IsOpen("Dialog")) ui->Close("Dialog");
  }

  // Two clicks 0.2 s apart: the second is ignored, even though the first closed nothing.
  AddPanel("Other", false);
  ui->Open("Dialog");
  auto* closer = ui->GetUI("Dialog")->Find("Button")->AddComponent<ClickClosePanel>();
  closer->closePanelName = "Other";  // not open: the first click closes nothing
  tp.clock().Advance(1.0);
  Click(kButton);
  closer->closePanelName = "Dialog";
  tp.clock().Advance(0.2);
  Click(kButton);
  EXPECT_TRUE(ui->IsOpen("Dialog")) << "within the 0.3 s threshold of the first";
  tp.clock().Advance(0.2);
  Click(kButton);
  EXPECT_FALSE(ui->IsOpen("Dialog"));
}

TEST_F(UIInputTest, AClickToClosePanelDefaultsToItsObjectsName) {
  auto go = SceneObject::Create("Dialog");
  auto* closer = go->AddComponent<ClickClosePanel>();
  EXPECT_EQ(closer->closePanelName, "Dialog");
  EXPECT_FLOAT_EQ(closer->clickThreshold, 0.3f);
}

}  // namespace

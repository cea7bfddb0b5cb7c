// Canvases on the screen and the UI event system: scaling, raycast order and filters, clicks,
// drags with their threshold, enter/exit, scroll, selection and submit, the world's "over UI"
// question. Input is fed in screen pixels and handled in the next frame of a manual-clock player.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Screen.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/world/PointerInput.h"
#include "support/TestPlayer.h"

namespace {

using namespace engine;

// Writes the UI events it gets as "<object>:<event>".
class UIRecorder : public Component,
                   public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler,
                   public IPointerUpHandler, public IPointerClickHandler, public IBeginDragHandler,
                   public IDragHandler, public IEndDragHandler, public IDropHandler, public IScrollHandler,
                   public ISelectHandler, public IDeselectHandler, public ISubmitHandler {
  QM_COMPONENT(UIRecorder)

 public:
  static std::vector<std::string>* out;
  void Note(const std::string& what) { out->push_back(gameObject().name() + ":" + what); }
  void OnPointerEnter(PointerEventData&) override { Note("enter"); }
  void OnPointerExit(PointerEventData&) override { Note("exit"); }
  void OnPointerDown(PointerEventData& e) override {
    Note("down");
    if (selectOnDown) e.eventSystem->SetSelectedGameObject(&gameObject());
  }
  void OnPointerUp(PointerEventData&) override { Note("up"); }
  void OnPointerClick(PointerEventData&) override { Note("click"); }
  void OnBeginDrag(PointerEventData&) override { Note("begindrag"); }
  void OnDrag(PointerEventData& e) override { Note("drag " + std::to_string(static_cast<int>(e.delta.x))); }
  void OnEndDrag(PointerEventData&) override { Note("enddrag"); }
  void OnDrop(PointerEventData& e) override { Note("drop " + e.pointerDrag->name()); }
  void OnScroll(PointerEventData& e) override { Note("scroll " + std::to_string(static_cast<int>(e.scrollDelta.y))); }
  void OnSelect(BaseEventData&) override { Note("select"); }
  void OnDeselect(BaseEventData&) override { Note("deselect"); }
  void OnSubmit(BaseEventData&) override { Note("submit"); }
  bool selectOnDown = true;
};
std::vector<std::string>* UIRecorder::out = nullptr;

// Refuses hits in the left half of its object's rectangle.
class LeftHalfFilter : public Component, public ICanvasRaycastFilter {
  QM_COMPONENT(LeftHalfFilter)

 public:
  bool IsRaycastLocationValid(const glm::vec2& sp, Camera*) override {
    const auto c = dynamic_cast<RectTransform&>(transform()).GetWorldCorners();
    return sp.x >= (c[0].x + c[2].x) * 0.5f;
  }
};

// Refuses every hit on its object and the objects below it.
class RefuseAllFilter : public Component, public ICanvasRaycastFilter {
  QM_COMPONENT(RefuseAllFilter)

 public:
  bool IsRaycastLocationValid(const glm::vec2&, Camera*) override { return false; }
};

void RegisterTestTypes() {
  static bool done = [] {
    TypeRegistry::Global().Register<UIRecorder>();
    TypeRegistry::Global().Register<LeftHalfFilter>();
    TypeRegistry::Global().Register<RefuseAllFilter>();
    return true;
  }();
  (void)done;
}

// A 1080 x 1920 layout: a full-screen background, a 400 x 200 button centred at (540, 960) with a
// recorder, a second recorder "Target" at the top, and a popup canvas (sorting order 10) whose
// "Cover" overlaps the button's right half.
constexpr const char* kLayout = R"({
  "name": "Canvas", "layer": 5, "rect": {},
  "components": [
    { "type": "Canvas", "fields": { "renderMode": "ScreenSpaceCamera", "planeDistance": 100, "sortingOrder": 0 } },
    { "type": "CanvasScaler", "fields": { "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1080, 1920],
                                          "matchWidthOrHeight": 0 } },
    { "type": "GraphicRaycaster" } ],
  "children": [
    { "name": "Background", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "color": "#203040" } }, { "type": "UIRecorder" } ] },
    { "name": "Button", "rect": { "sizeDelta": [400, 200] },
      "components": [ { "type": "Image", "fields": { "color": [1, 1, 1, 1] } }, { "type": "Button" },
                      { "type": "UIRecorder" } ] },
    { "name": "Target", "rect": { "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1],
                                  "sizeDelta": [400, 200], "anchoredPosition": [0, -100] },
      "components": [ { "type": "Image" }, { "type": "UIRecorder" } ] },
    { "name": "Popup", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Canvas", "fields": { "overrideSorting": true, "sortingLayerName": "UI", "sortingOrder": 10 } },
                      { "type": "GraphicRaycaster" } ],
      "children": [
        { "name": "Cover", "rect": { "sizeDelta": [200, 200], "anchoredPosition": [100, 0] },
          "components": [ { "type": "Image" }, { "type": "UIRecorder" } ] } ] } ]
})";

struct Fixture {
  tests::TestPlayer tp;
  std::vector<std::string> log;
  std::shared_ptr<SceneObject> canvas;
  EventSystem* es = nullptr;

  explicit Fixture(int w = 1080, int h = 1920) {
    RegisterTestTypes();
    UIRecorder::out = &log;
    Screen::Of(tp.player()).SetResolution(w, h);
    canvas = ObjectTemplate::Parse("Layout", kLayout)->Instantiate();
    es = &EventSystem::Ensure(tp.player());
    es->pixelDragThreshold = 5;
    tp.Step();
  }
  SceneObject* Find(const char* path) { return canvas->Find(path); }
  std::string Top(glm::vec2 p) {
    auto hits = es->RaycastAll(p);
    return hits.empty() ? "" : hits.front().gameObject->name();
  }
  std::vector<std::string> Take() { return std::exchange(log, {}); }
};

TEST(CanvasScalerTest, ScaleWithScreenSizeBlendsWidthAndHeightInLogSpace) {
  CanvasScaler s;
  s.uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  s.referenceResolution = {1080, 1920};
  struct Case {
    glm::vec2 screen;
    CanvasScaler::ScreenMatchMode mode;
    float match, expected;
  };
  const float w = 1170.0f / 1080.0f, h = 2532.0f / 1920.0f;
  const Case cases[] = {
      {{540, 960}, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.0f, 0.5f},
      {{1170, 2532}, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.0f, w},
      {{1170, 2532}, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1.0f, h},
      {{1170, 2532}, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, std::sqrt(w * h)},
      {{2160, 1920}, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, std::sqrt(2.0f)},
      {{1170, 2532}, CanvasScaler::ScreenMatchMode::Expand, 0.0f, w},
      {{1170, 2532}, CanvasScaler::ScreenMatchMode::Shrink, 0.0f, h},
  };
  for (const auto& c : cases) {
    s.screenMatchMode = c.mode;
    s.matchWidthOrHeight = c.match;
    EXPECT_NEAR(s.ComputeScaleFactor(c.screen), c.expected, 1e-5f) << c.screen.x << "x" << c.screen.y << " " << c.match;
  }
}

TEST(CanvasTest, RootCanvasCoversTheScreenInReferenceUnits) {
  for (auto [w, h] : {std::pair{540, 960}, std::pair{1170, 2532}, std::pair{1080, 1920}}) {
    Fixture f(w, h);
    auto& rt = dynamic_cast<RectTransform&>(f.canvas->transform());
    const float scale = static_cast<float>(w) / 1080.0f;
    EXPECT_NEAR(rt.rect().width, 1080.0f, 1e-2f);
    EXPECT_NEAR(rt.rect().height, h / scale, 1e-2f);
    // The button's corners are screen pixels: centred, 400 x 200 reference units scaled.
    const auto c = dynamic_cast<RectTransform&>(f.Find("Button")->transform()).GetWorldCorners();
    EXPECT_NEAR(c[0].x, w / 2.0f - 200 * scale, 1e-2f) << w;
    EXPECT_NEAR(c[2].y, h / 2.0f + 100 * scale, 1e-2f) << w;
    // A screen change re-lays the canvas out by the next frame.
    Screen::Of(f.tp.player()).SetResolution(w * 2, h * 2);
    f.tp.Step();
    EXPECT_NEAR(dynamic_cast<RectTransform&>(f.Find("Button")->transform()).GetWorldCorners()[0].x,
                w - 400 * scale, 1e-2f);
  }
}

TEST(EventSystemTest, RaycastTakesHigherSortingOrderThenLaterHierarchyThenFilters) {
  Fixture f;
  EXPECT_EQ(f.Top({440, 960}), "Button");      // left half of the button: above the background
  EXPECT_EQ(f.Top({600, 960}), "Cover");       // the popup's higher sorting order wins
  EXPECT_EQ(f.Top({100, 100}), "Background");
  EXPECT_EQ(f.es->RaycastAll({600, 960}).size(), 3u);

  // A filter refusing the point lets the hit through to what lies below.
  f.Find("Popup/Cover")->AddComponent<LeftHalfFilter>();
  EXPECT_EQ(f.Top({600, 960}), "Button");
  EXPECT_EQ(f.Top({700, 960}), "Cover");

  // No raycaster on the popup's canvas: its graphics are not hit. A disabled raycast target
  // and an inactive object neither.
  f.Find("Popup")->GetComponent<GraphicRaycaster>()->setEnabled(false);
  EXPECT_EQ(f.Top({700, 960}), "Button");
  f.Find("Button")->GetComponent<Image>()->raycastTarget = false;
  EXPECT_EQ(f.Top({440, 960}), "Background");
  f.Find("Background")->SetActive(false);
  EXPECT_EQ(f.Top({440, 960}), "");

  // A canvas group that does not block raycasts lets hits through its subtree.
  f.Find("Background")->SetActive(true);
  f.Find("Popup")->GetComponent<GraphicRaycaster>()->setEnabled(true);
  f.Find("Popup")->AddComponent<CanvasGroup>()->blocksRaycasts = false;
  EXPECT_EQ(f.Top({700, 960}), "Background");
}

// A filter decides for the graphics below it up to their canvas object ("Popup" holds the canvas
// that "Cover" draws in), and no further: a filter above a canvas with its own sorting leaves that
// canvas's graphics alone.
TEST(EventSystemTest, AFilterOnAnyAncestorUpToTheCanvasObjectDecidesTheHit) {
  Fixture f;
  ASSERT_EQ(f.Top({600, 960}), "Cover");
  auto* onPopup = f.Find("Popup")->AddComponent<RefuseAllFilter>();
  EXPECT_EQ(f.Top({600, 960}), "Button") << "the popup's filter lets the hit through to the button";
  EXPECT_EQ(f.Top({700, 960}), "Button");
  onPopup->setEnabled(false);
  EXPECT_EQ(f.Top({600, 960}), "Cover") << "a disabled filter decides nothing";

  f.canvas->AddComponent<RefuseAllFilter>();
  EXPECT_EQ(f.Top({600, 960}), "Cover") << "above the popup's own canvas";
  EXPECT_EQ(f.Top({440, 960}), "") << "the root canvas object is the button's and the background's own";
}

TEST(EventSystemTest, ClickReachesTheButtonListenerAndTheHandlersInOrder) {
  Fixture f;
  int clicks = 0;
  auto* button = f.Find("Button")->GetComponent<Button>();
  button->onClick.Add([&] { ++clicks; });
  f.Find("Button")->GetComponent<UIRecorder>()->selectOnDown = false;
  f.es->Click({400, 960});
  EXPECT_EQ(clicks, 0);  // handled in the next frame
  f.tp.Step();
  EXPECT_EQ(clicks, 1);
  // The button (before the recorder on the object) selects itself on the press.
  EXPECT_EQ(f.Take(),
            (std::vector<std::string>{"Button:enter", "Button:select", "Button:down", "Button:up", "Button:click"}));
  EXPECT_EQ(f.es->currentSelectedGameObject(), f.Find("Button"));

  button->interactable = false;
  f.es->Click({400, 960});
  f.tp.Step();
  EXPECT_EQ(clicks, 1);
  // Released elsewhere: no click.
  button->interactable = true;
  f.es->PointerDown({400, 960});
  f.es->PointerUp({100, 100});
  f.tp.Step();
  EXPECT_EQ(clicks, 1);
}

TEST(EventSystemTest, DragStartsPastTheThresholdAndDropsOnWhatLiesBelow) {
  struct Case {
    float move;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // 4 pixels stay under the 5-pixel threshold: a click.
      {4, {"Button:down", "Button:up", "Button:click"}},
      // 6 pixels drag; released over the dragged object itself, the press still clicks.
      {6, {"Button:down", "Button:begindrag", "Button:drag 6", "Button:up", "Button:click", "Button:enddrag"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.es->PointerMove({400, 960});
    f.tp.Step();
    f.Take();
    f.es->PointerDown({400, 960});
    f.es->PointerMove({400 + c.move, 960});
    f.es->PointerUp({400 + c.move, 960});
    f.tp.Step();
    auto got = f.Take();
    std::erase_if(got, [](const std::string& s) { return s.ends_with("select") || s.ends_with("deselect"); });
    EXPECT_EQ(got, c.expected) << c.move;
  }
  // Dragged onto the target: it gets the drop; enter/exit follow the pointer.
  Fixture f;
  f.es->PointerDown({400, 960});
  f.es->PointerMove({540, 1700});
  f.es->PointerUp({540, 1700});
  f.tp.Step();
  EXPECT_EQ(f.Take(), (std::vector<std::string>{"Button:enter", "Button:select", "Button:down", "Button:exit",
                                                "Target:enter", "Button:begindrag", "Button:drag 140", "Button:up",
                                                "Target:drop Button", "Button:enddrag"}));
}

TEST(EventSystemTest, ScrollSelectionAndSubmit) {
  Fixture f;
  f.es->Scroll({540, 1700}, {0, 3});
  f.es->Click({400, 960});
  f.es->Submit();
  f.es->Click({100, 100});  // the background takes the selection (its recorder selects on down)
  f.tp.Step();
  auto got = f.Take();
  std::erase_if(got, [](const std::string& s) { return s.ends_with("enter") || s.ends_with("exit"); });
  EXPECT_EQ(got, (std::vector<std::string>{"Target:scroll 3", "Button:select", "Button:down", "Button:up",
                                           "Button:click", "Button:submit", "Button:deselect", "Background:down",
                                           "Background:select", "Background:up", "Background:click"}));
}

TEST(EventSystemTest, BlockInputEventsSwallowsEverythingBelow) {
  Fixture f;
  auto block = SceneObject::CreateDetached("Block", true);
  block->SetParent(f.canvas.get(), false);
  auto* rt = dynamic_cast<RectTransform*>(&block->transform());
  rt->setAnchorMin({0, 0});
  rt->setAnchorMax({1, 1});
  rt->setSizeDelta({0, 0});
  block->AddComponent<BlockInputEvents>();
  auto* bc = block->AddComponent<Canvas>();
  bc->overrideSorting = true;
  bc->sortingLayerName = "UI";
  bc->sortingOrder = 20;
  block->AddComponent<GraphicRaycaster>();
  int clicks = 0;
  f.Find("Button")->GetComponent<Button>()->onClick.Add([&] { ++clicks; });
  f.es->Click({400, 960});
  f.tp.Step();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(f.Take().empty());
  block->SetActive(false);
  f.es->Click({400, 960});
  f.tp.Step();
  EXPECT_EQ(clicks, 1);
}

TEST(EventSystemTest, AnswersTheWorldPointerWhetherItIsOverUI) {
  Fixture f;
  auto& pointer = PointerInput::Of(f.tp.player());
  f.es->PointerMove({540, 960});
  EXPECT_TRUE(pointer.IsPointerOverUI());
  f.Find("Background")->SetActive(false);
  f.es->PointerMove({100, 100});
  EXPECT_EQ(pointer.position(), glm::vec2(100, 100));
  EXPECT_FALSE(pointer.IsPointerOverUI());
}

}  // namespace

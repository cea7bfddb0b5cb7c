// An item of a scroll list that takes presses and still scrolls the list: a real drag through the
// event system moves the list's content (clamped to the list), the item's image stops taking
// pointer events while the drag lasts, and a press sends the item's configured messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientTypes.h"
#include "engine/core/Screen.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollRect.h"
#include "scene/DragAndPoint.h"
#include "support/TestPlayer.h"

namespace {

using engine::SceneObject;

// Hears the messages a press sends.
class PressRecorder : public engine::Component {
  QM_COMPONENT(PressRecorder)

 public:
  // The recorder is created from the layout by type name, so the test never constructs it and
  // hands it the list through this static pointer. Null means no fixture is alive, and messages
  // are then dropped.
  static inline std::vector<std::string>* out = nullptr;
  // Flattens a call to one string that tests compare whole: method OnItemPressed with argument
  // first is kept as "OnItemPressed(first)".
  bool OnMessage(std::string_view method, const std::string& argument) override {
    if (out) out->push_back(std::string(method) + "(" + argument + ")");
    return true;
  }
};

// A 600 x 400 list centred on a 1080 x 1920 screen (pixels 240..840 x 760..1160) whose 1200-high
// content starts at its top; the first item fills the content's top 200.
constexpr const char* kLayout = R"({
  "name": "Canvas", "layer": 5, "rect": {},
  "components": [ { "type": "Canvas" }, { "type": "GraphicRaycaster" }, { "type": "PressRecorder" } ],
  "children": [
    { "name": "List", "rect": { "sizeDelta": [600, 400] },
      "components": [ { "type": "Image" },
                      { "type": "ScrollRect", "fields": { "content": "List/Content", "horizontal": false } } ],
      "children": [
        { "name": "Content", "rect": { "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1],
                                       "sizeDelta": [600, 1200] },
          "children": [
            { "name": "Item", "rect": { "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1],
                                        "sizeDelta": [600, 200] },
              "components": [ { "type": "Image" },
                              { "type": "DragAndPoint", "fields": {
                                  "anotherScrollRect": "List",
                                  "UE": [ { "target": "", "method": "OnItemPressed", "argument": "first" } ] } } ] } ] } ] },
    { "name": "Loose", "rect": { "sizeDelta": [100, 100], "anchoredPosition": [0, -700] },
      "components": [ { "type": "Image" }, { "type": "DragAndPoint" } ] } ]
})";

// Builds the layout on a fresh player for each test. Members are destroyed in reverse order, so
// messages goes before canvas and tp, while the scene still exists.
struct Fixture {
  tests::TestPlayer tp;
  std::shared_ptr<SceneObject> canvas;
  engine::EventSystem* es = nullptr;
  std::vector<std::string> messages;

  // Order matters: the layout names its components by type, so both registrations come before
  // Instantiate, and the recorder has its list before the first frame runs.
  Fixture() {
    RegisterClientTypes();
    // A function-local static runs its initializer once per process, so the second test's fixture
    // does not register the type again.
    static bool registered = [] {
      engine::TypeRegistry::Global().Register<PressRecorder>();
      return true;
    }();
    (void)registered;
    PressRecorder::out = &messages;
    engine::Screen::Of(tp.player()).SetResolution(1080, 1920);
    canvas = engine::ObjectTemplate::Parse("Layout", kLayout)->Instantiate();
    es = &engine::EventSystem::Ensure(tp.player());
    es->pixelDragThreshold = 5;
    tp.Step();
  }
  // Runs before any member is destroyed, so a message sent while the scene is torn down cannot
  // reach a list that is already gone.
  ~Fixture() { PressRecorder::out = nullptr; }
  // The content's anchor and pivot are both at top centre, so (0, 0) means its top edge meets the
  // list's top, and a positive y means it has been scrolled up.
  glm::vec2 ContentPosition() { return canvas->Find("List/Content")->EnsureRectTransform().anchoredPosition(); }
  engine::Image* ItemImage() { return canvas->Find("List/Content/Item")->GetComponent<engine::Image>(); }
  // Takes the pointer call as a member pointer and runs one frame after it, so each check sees the
  // event's effects.
  void Input(void (engine::EventSystem::*what)(const glm::vec2&), glm::vec2 p) {
    (es->*what)(p);
    tp.Step();
  }
};

TEST(DragAndPointTest, DraggingAnItemScrollsItsListAndAPressSendsItsMessages) {
  Fixture f;
  // With y counted upwards, the item covers 960..1160, so this point lies 60 pixels below its top
  // edge.
  const glm::vec2 onItem{540, 1100};
  f.Input(&engine::EventSystem::PointerDown, onItem);
  EXPECT_EQ(f.messages, std::vector<std::string>{"OnItemPressed(first)"});
  EXPECT_TRUE(f.ItemImage()->raycastTarget);
  // 20 pixels exceeds the drag threshold of 5, so the drag begins here. This position, not that of
  // the press, is the base for the content offsets below.
  f.Input(&engine::EventSystem::PointerMove, onItem + glm::vec2(0, 20));
  EXPECT_FALSE(f.ItemImage()->raycastTarget) << "while dragging, events go past the item";
  EXPECT_TRUE(f.canvas->Find("List")->GetComponent<engine::ScrollRect>()->dragging());
  // Offsets are all taken from the press point: 150 - 20 = 130 upwards. The 30 sideways is ignored
  // because the list has horizontal off.
  f.Input(&engine::EventSystem::PointerMove, onItem + glm::vec2(30, 150));
  EXPECT_EQ(f.ContentPosition(), glm::vec2(0, 130)) << "up with the pointer from where the drag began, not sideways";
  // Unclamped this would be -300 - 20 = -320.
  f.Input(&engine::EventSystem::PointerMove, onItem + glm::vec2(0, -300));
  EXPECT_EQ(f.ContentPosition(), glm::vec2(0, 0)) << "clamped: the content's top stays at the list's top";
  // Unclamped this would be 1000 - 20 = 980; the limit is content height minus list height, 1200 -
  // 400 = 800. The pointer is at y 2100, above the 1920-high screen, and the drag still follows
  // it.
  f.Input(&engine::EventSystem::PointerMove, onItem + glm::vec2(0, 1000));
  EXPECT_EQ(f.ContentPosition(), glm::vec2(0, 800)) << "clamped: its bottom stays at the list's bottom";
  f.Input(&engine::EventSystem::PointerUp, onItem + glm::vec2(0, 1000));
  EXPECT_TRUE(f.ItemImage()->raycastTarget) << "back on after the drag";
  EXPECT_EQ(f.messages.size(), 1u) << "a drag is no second press";
}

TEST(DragAndPointTest, WithoutAListAPressCallsBackAndDragsDoNothing) {
  Fixture f;
  auto* loose = f.canvas->Find("Loose")->GetComponent<DragAndPoint>();
  int presses = 0;
  // UE takes callbacks from code as well as the messages configured in a layout; this item has
  // none configured.
  loose->UE.Add([&] { ++presses; });
  // The centre of the loose item: 1080 / 2 = 540 across and 960 - 700 = 260 up.
  const glm::vec2 at{540, 260};
  f.Input(&engine::EventSystem::PointerDown, at);
  // 100 pixels is well past the drag threshold and leaves the item, whose top edge is at 310.
  f.Input(&engine::EventSystem::PointerMove, at + glm::vec2(0, 100));
  f.Input(&engine::EventSystem::PointerUp, at + glm::vec2(0, 100));
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(f.canvas->Find("Loose")->GetComponent<engine::Image>()->raycastTarget);
  EXPECT_EQ(f.ContentPosition(), glm::vec2(0, 0));
}

}  // namespace

// Screenshots of the tutorial's guidance holes over a panel: inside the hole the panel shows as
// it is, outside it the mask darkens it. The pictures go to build/test-screenshots/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ClientTypes.h"
#include "engine/core/Screen.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "engine/render/UIRenderer.h"
#include "engine/ui/Graphic.h"
#include "scene/CircleGuidance.h"
#include "scene/RectGuidance.h"
#include "support/TestPlayer.h"

namespace {

// A 540 x 960 screen showing 1080 x 1920 canvas units: a light panel with a title and a blue
// 400 x 160 button at (0, -300) in canvas units, under a full-screen mask (black at 70 %).
std::string Layout(const std::string& shader, const std::string& guidance) {
  // Both names are pasted into the JSON unescaped, so they have to be plain words. They also have
  // to agree: the shader draws the hole from the values the guidance component writes, so "rect"
  // goes with RectGuidance and "circle" with CircleGuidance.
  return R"({
  "name": "Canvas", "layer": 5, "rect": {},
  "components": [
    { "type": "Canvas" },
    { "type": "CanvasScaler", "fields": { "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1080, 1920],
                                          "matchWidthOrHeight": 0 } },
    { "type": "GraphicRaycaster" } ],
  "children": [
    { "name": "Panel", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "color": "#f0e6c8" } } ],
      "children": [
        { "name": "Title", "rect": { "sizeDelta": [900, 160], "anchoredPosition": [0, 500] },
          "components": [ { "type": "Text", "fields": { "text": "欢迎来到学校", "fontSize": 72,
                                                        "alignment": "MiddleCenter", "color": "#402010" } } ] },
        { "name": "Button", "rect": { "sizeDelta": [400, 160], "anchoredPosition": [0, -300] },
          "components": [ { "type": "Image", "fields": { "color": "#3070d0" } }, { "type": "Button" } ],
          "children": [
            { "name": "Label", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
              "components": [ { "type": "Text", "fields": { "text": "开始上课", "fontSize": 56,
                                                            "alignment": "MiddleCenter", "color": "#ffffff" } } ] } ] } ] },
    { "name": "Mask", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "color": [0, 0, 0, 0.7], "material": { "shader": ")" +
         shader + R"(" } } },
                      { "type": "GuidanceEventPenetrate" }, { "type": ")" + guidance + R"(" } ] } ]
})";
}

// One laid-out screen and the renderer that pictures it. The canvas is declared after the player
// and the renderer, so this handle to it is released first.
struct Shot {
  tests::TestPlayer tp;
  engine::render::UIRenderer renderer;
  std::shared_ptr<engine::SceneObject> canvas;
  explicit Shot(const std::string& layout) {
    RegisterClientTypes();
    // 540 pixels over 1080 units gives half scale: the button's centre, 300 units below the
    // middle, lands at 480 + 150 = 630 pixels from the top.
    engine::Screen::Of(tp.player()).SetResolution(540, 960);
    canvas = engine::ObjectTemplate::Parse("Layout", layout)->Instantiate();
    tp.Step();
  }
  engine::Image* Button() { return canvas->Find("Panel/Button")->GetComponent<engine::Image>(); }
  void Take(const std::string& name) {
    // At reads the picture rendered here, so after stepping frames a test has to call Take again
    // before it checks pixels. A failed save is reported but does not stop the colour checks,
    // which do not need the file.
    renderer.Render(tp.player());
    std::string error;
    EXPECT_TRUE(renderer.SavePng(std::filesystem::path(QM_BINARY_DIR) / "test-screenshots" / (name + ".png"), error))
        << error;
  }
  // Here y counts down from the top, the opposite of the pointer positions given to the event
  // system in the other scene tests.
  glm::u8vec4 At(int x, int y) const { return renderer.Pixel(x, y); }
};

// Within a few levels of the expected colour.
::testing::AssertionResult Near(glm::u8vec4 got, glm::u8vec4 want, const char* where) {
  // Compares red, green and blue and leaves alpha out. A difference of 4 still passes and 5 fails,
  // which leaves room for rounding in the blending. The casts also make the message print numbers
  // rather than characters.
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(got[i]) - int(want[i])) > 4)
      return ::testing::AssertionFailure() << where << ": got (" << int(got.r) << ", " << int(got.g) << ", "
                                           << int(got.b) << "), expected (" << int(want.r) << ", " << int(want.g)
                                           << ", " << int(want.b) << ")";
  return ::testing::AssertionSuccess();
}

// These repeat the panel and button colours written in the layout, so the two places have to
// change together.
constexpr glm::u8vec4 kPanel{0xf0, 0xe6, 0xc8, 255};
constexpr glm::u8vec4 kButton{0x30, 0x70, 0xd0, 255};
// The panel and the button under 70 % black.
constexpr glm::u8vec4 Dark(glm::u8vec4 c) { return {uint8_t(c.r * 0.3f + 0.5f), uint8_t(c.g * 0.3f + 0.5f), uint8_t(c.b * 0.3f + 0.5f), 255}; }

// The button spans pixels 170..370 across and 590..670 down from the top (centre (270, 630)).
TEST(GuidanceScreenshotTest, ARectHoleShowsTheButtonAndDarkensTheRest) {
  Shot shot(Layout("rect", "RectGuidance"));
  // Init alone opens the hole at its starting size; the picture below is taken before a further
  // frame has run.
  shot.canvas->Find("Mask")->GetComponent<RectGuidance>()->Init(shot.Button());
  shot.Take("guidance-rect-shrinking");
  EXPECT_TRUE(Near(shot.At(40, 100), kPanel, "at first the hole covers the whole screen"));
  // This Init is given no callback to wait for, so a fixed run of frames lets the hole settle.
  shot.tp.StepFrames(180);
  shot.Take("guidance-rect");
  EXPECT_TRUE(Near(shot.At(270, 630), kButton, "the button's middle, inside the hole"));
  // Five pixels in from both edges, at 170 and 590, so a hole that stopped short of the corner
  // would show up dark here.
  EXPECT_TRUE(Near(shot.At(175, 595), kButton, "near the button's top-left corner"));
  EXPECT_TRUE(Near(shot.At(365, 665), kButton, "near its bottom-right corner"));
  // Ten pixels above the edge at 590. The darkened panel is (72, 69, 60): for red, 240 x 0.3 + 0.5
  // = 72.5, cut to 72.
  EXPECT_TRUE(Near(shot.At(270, 580), Dark(kPanel), "just above the button"));
  EXPECT_TRUE(Near(shot.At(160, 630), Dark(kPanel), "just left of it"));
  // The same pixel was light in the first picture, so this shows that the hole really shrank.
  EXPECT_TRUE(Near(shot.At(40, 100), Dark(kPanel), "far away"));
}

TEST(GuidanceScreenshotTest, ACircleHoleShowsTheCircleAroundTheButton) {
  Shot shot(Layout("circle", "CircleGuidance"));
  bool done = false;
  shot.canvas->Find("Mask")->GetComponent<CircleGuidance>()->Init(shot.Button(), [&] { done = true; });
  for (int i = 0; i < 300 && !done; ++i) shot.tp.Step();
  ASSERT_TRUE(done);
  shot.Take("guidance-circle");
  // Radius: half the diagonal of 400 x 160 units, 215.4 units or 107.7 pixels.
  EXPECT_TRUE(Near(shot.At(270, 630), kButton, "the button's middle"));
  EXPECT_TRUE(Near(shot.At(270, 630 - 100), kPanel, "inside the circle above the button"));
  EXPECT_TRUE(Near(shot.At(270, 630 - 115), Dark(kPanel), "just outside the circle"));
  EXPECT_TRUE(Near(shot.At(40, 100), Dark(kPanel), "far away"));
  // A circle, not its bounding square: towards the square's corners the panel stays dark just
  // outside the radius (about 113 and 141 pixels away) and shows just inside it (99 pixels).
  EXPECT_TRUE(Near(shot.At(270 + 80, 630 - 80), Dark(kPanel), "inside the square, outside the circle, top right"));
  EXPECT_TRUE(Near(shot.At(270 - 100, 630 - 100), Dark(kPanel), "near the square's top-left corner"));
  EXPECT_TRUE(Near(shot.At(270 + 100, 630 + 100), Dark(kPanel), "near the square's bottom-right corner"));
  EXPECT_TRUE(Near(shot.At(270 - 70, 630 - 70), kPanel, "inside the circle towards the top left"));
}

}  // namespace

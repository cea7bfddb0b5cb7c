// Sliders and the fields templates set on UI components.
#include <gtest/gtest.h>

#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/assets/Texture.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "support/TestPlayer.h"

namespace {

using namespace engine;

// A 600-unit slider centred on a 1080 x 1920 canvas; "value" comes before the range on purpose.
constexpr const char* kSlider = R"({
  "name": "Canvas", "rect": {},
  "components": [ { "type": "Canvas" }, { "type": "GraphicRaycaster" },
                  { "type": "CanvasScaler", "fields": { "uiScaleMode": 1, "referenceResolution": [1080, 1920] } } ],
  "children": [
    { "name": "Slider", "rect": { "sizeDelta": [600, 40] },
      "components": [ { "type": "Image", "fields": { "color": "#33333380" } },
                      { "type": "Slider", "fields": { "value": 25, "minValue": 0, "maxValue": 100, "fillRect": "Slider/Fill Area/Fill" } } ],
      "children": [
        { "name": "Fill Area", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
          "children": [ { "name": "Fill", "rect": { "sizeDelta": [0, 0] },
                          "components": [ { "type": "Image", "fields": { "color": [0.2, 0.8, 0.3] } } ] } ] } ] } ]
})";

// One slider goes through template loading, direct sets, pointer input and whole-number rounding
// in turn, so each stage starts from the value the one before left.
TEST(SliderTest, ValueMovesTheFillAndFollowsThePointer) {
  tests::TestPlayer tp;
  auto canvas = ObjectTemplate::Parse("Slider", kSlider)->Instantiate();
  auto& es = EventSystem::Ensure(tp.player());
  tp.Step();
  auto* slider = canvas->Find("Slider")->GetComponent<Slider>();
  auto& fill = dynamic_cast<RectTransform&>(canvas->Find("Slider/Fill Area/Fill")->transform());
  // The template gives 25 before its 0 to 100 range, so this also checks that the value survives
  // being listed ahead of its limits.
  EXPECT_FLOAT_EQ(slider->value(), 25);
  EXPECT_FLOAT_EQ(fill.rect().width, 150);  // a quarter of 600
  // The track's left edge is (1080 - 600) / 2 = 240, and the fill grows from there.
  EXPECT_NEAR(fill.GetWorldCorners()[0].x, 240, 1e-3f);

  // The listener is added after the template's own value has been applied, so only the sets below
  // are recorded.
  std::vector<float> changes;
  slider->onValueChanged.Add([&](float v) { changes.push_back(v); });
  struct Case {
    float set, expected;
  };
  // Out-of-range values are clamped: 150 becomes 100 and fills 6 * 100 = 600 units, while -3
  // becomes 0 and leaves the fill empty.
  for (auto c : {Case{50, 50}, Case{150, 100}, Case{-3, 0}}) {
    slider->setValue(c.set);
    EXPECT_FLOAT_EQ(slider->value(), c.expected);
    EXPECT_NEAR(fill.rect().width, 6 * c.expected, 1e-3f);
  }
  // The clamped -3 already left the slider at 0. The recorded list holds clamped results, not the
  // values asked for.
  slider->setValue(0);  // unchanged: no notification
  EXPECT_EQ(changes, (std::vector<float>{50, 100, 0}));

  // Pressing at three quarters of the track and dragging to the middle.
  es.PointerDown({240 + 450, 960});
  // Queued pointer input takes effect in this step. The press lies 450 units into the 600-unit
  // track, and 450 / 600 of the range is 75.
  tp.Step();
  EXPECT_FLOAT_EQ(slider->value(), 75);
  es.PointerMove({540, 960});
  es.PointerUp({540, 960});
  // The move and the release are handled in one frame, yet the drag still counts: (540 - 240) /
  // 600 gives 50.
  tp.Step();
  EXPECT_FLOAT_EQ(slider->value(), 50);

  slider->wholeNumbers = true;
  // Rounds to the nearest whole number; cutting off the fraction would give 33.
  slider->setValue(33.6f);
  EXPECT_FLOAT_EQ(slider->value(), 34);
}

TEST(UIFieldsTest, TemplatesSetTextImageCanvasAndReportBadValues) {
  tests::TestPlayer tp;
  // The explicit length keeps the embedded zero bytes, which would otherwise end the string. The
  // 24 bytes stop right after the PNG header's width and height, so there is no pixel data to
  // decode.
  tests::WriteFile(tp.packageDir() / "Resources/UI/Dot.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x03\x08\x06\0\0\0", 24));
  // A bad value stops the template with a logged error.
  LogCapture capture;
  for (const char* fields : {R"({ "color": "red" })", R"({ "alignment": "Sideways" })"}) {
    // The text appended after the fields closes the component, the array and the object, so the
    // JSON is well formed and only the field value is bad.
    auto bad = ObjectTemplate::Parse("Bad", std::string(R"({ "name": "X", "rect": {}, "components": [ { "type": "Text", "fields": )") + fields + "} ] }");
    EXPECT_EQ(bad->Instantiate(), nullptr) << fields;
  }
  // The capture was created before the loop, so it holds the errors of both passes.
  EXPECT_TRUE(capture.ContainsSubstring(LogLevel::Error, "bad colour red"));
  EXPECT_TRUE(capture.ContainsSubstring(LogLevel::Error, "unknown value \"Sideways\""));

  auto canvas = ObjectTemplate::Parse("Fields", R"({
    "name": "Canvas", "rect": {},
    "components": [ { "type": "Canvas", "fields": { "renderMode": "ScreenSpaceCamera", "overrideSorting": true, "sortingLayerName": "UI", "sortingOrder": 7 } } ],
    "children": [
      { "name": "Label", "rect": {}, "components": [ { "type": "Text", "fields": {
          "text": "你好", "fontSize": 40, "alignment": "MiddleCenter", "color": "#ff000080" } } ] },
      { "name": "Logo", "rect": {}, "components": [ { "type": "Image", "fields": {
          "texture": "UI/Dot", "material": { "shader": "circle", "floats": { "_Slider": 12 }, "vectors": { "_Center": [1, 2, 0, 0] } } } } ] } ]
  })")->Instantiate();
  // Stops the test here on failure, since everything below dereferences the canvas.
  ASSERT_TRUE(canvas);
  auto* c = canvas->GetComponent<Canvas>();
  EXPECT_EQ(c->renderMode, RenderMode::ScreenSpaceCamera);
  // The template names the layer "UI"; the canvas resolves that name to its numeric ID.
  EXPECT_EQ(c->sortingLayerID(), 1);
  EXPECT_EQ(c->sortingOrder, 7);
  auto* text = canvas->Find("Label")->GetComponent<Text>();
  EXPECT_EQ(text->text, "你好");
  EXPECT_EQ(text->fontSize, 40);
  EXPECT_EQ(text->alignment, TextAnchor::MiddleCenter);
  // The last hex pair is alpha: 80 is 128 of 255, about 0.502.
  EXPECT_NEAR(text->color.a, 128 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(text->color.r, 1.0f);
  auto* image = canvas->Find("Logo")->GetComponent<Image>();
  ASSERT_TRUE(image->texture);
  // Width 2 and height 3 differ so that swapped dimensions would show.
  EXPECT_EQ(image->texture->width(), 2);
  EXPECT_EQ(image->texture->height(), 3);
  ASSERT_TRUE(image->material);
  EXPECT_EQ(image->material->shader, "circle");
  EXPECT_FLOAT_EQ(image->material->GetFloat("_Slider"), 12);
  EXPECT_EQ(image->material->GetVector("_Center"), glm::vec4(1, 2, 0, 0));
}

}  // namespace

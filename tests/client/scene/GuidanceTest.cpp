// The tutorial's guidance masks on a scaled canvas (540 x 960 pixels showing 1080 x 1920 canvas
// units): holes settling on their targets in canvas units, and the mask's pointer filter letting
// a press through the hole to the button below while blocking it elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ClientTypes.h"
#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "scene/CircleGuidance.h"
#include "scene/FollowMask.h"
#include "scene/GuidanceEventPenetrate.h"
#include "scene/RectGuidance.h"
#include "support/TestPlayer.h"

namespace {

using engine::Image;
using engine::SceneObject;

// "Button" (200 x 100 units, centred at (100, 200) in canvas units) and "Wide" (300 x 80 at
// (-200, -400)) under a full-screen "Mask" whose image carries the guidance components.
constexpr const char* kLayout = R"({
  "name": "Canvas", "layer": 5, "rect": {},
  "components": [
    { "type": "Canvas" },
    { "type": "CanvasScaler", "fields": { "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1080, 1920],
                                          "matchWidthOrHeight": 0 } },
    { "type": "GraphicRaycaster" } ],
  "children": [
    { "name": "Button", "rect": { "sizeDelta": [200, 100], "anchoredPosition": [100, 200] },
      "components": [ { "type": "Image" }, { "type": "Button" } ] },
    { "name": "Wide", "rect": { "sizeDelta": [300, 80], "anchoredPosition": [-200, -400] },
      "components": [ { "type": "Image" } ] },
    { "name": "Mask", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "color": [0, 0, 0, 0.6], "material": { "shader": "circle" } } },
                      { "type": "GuidanceEventPenetrate" }, { "type": "CircleGuidance" }, { "type": "RectGuidance" } ] },
    { "name": "BareMask", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "material": { "shader": "circle" } } },
                      { "type": "CircleGuidance" } ] } ]
})";

// Each test builds its own player and layout. At 540 pixels for 1080 units the canvas scale is
// 0.5, which links the canvas units in the material checks to the pixels in the press checks. tp
// is declared first, so it is destroyed last and the objects held by canvas are released while
// their player still exists.
struct Fixture {
  tests::TestPlayer tp;
  std::shared_ptr<SceneObject> canvas;
  engine::EventSystem* es = nullptr;
  int clicks = 0;

  // The order matters. Client types are registered before the layout is parsed and instantiated,
  // because the layout names components such as CircleGuidance by text. The resolution is set
  // before the first step, so the first frame already lays out at half scale.
  Fixture() {
    RegisterClientTypes();
    engine::Screen::Of(tp.player()).SetResolution(540, 960);
    canvas = engine::ObjectTemplate::Parse("Layout", kLayout)->Instantiate();
    es = &engine::EventSystem::Ensure(tp.player());
    // The handler captures this, so a Fixture has to stay where it was built; a copy or move would
    // leave the button counting into the old object.
    canvas->Find("Button")->GetComponent<engine::Button>()->onClick.Add([this] { ++clicks; });
    // BareMask covers the same full-screen area and has no press filter, so it is switched off to
    // leave Mask as the one full-screen image over the button. Find still reaches it while it is
    // inactive.
    canvas->Find("BareMask")->SetActive(false);
    tp.Step();
  }
  Image* ImageAt(const char* path) { return canvas->Find(path)->GetComponent<Image>(); }
  // Dereferences the material unchecked, so the path must name an image whose layout entry has
  // one, as Mask and BareMask do. Tests keep the returned reference across frames, which relies on
  // the guidance writing to this same material and not swapping it.
  engine::Material& MaskMaterial(const char* path = "Mask") { return *ImageAt(path)->material; }
  template <class T>
  T* On(const char* path) { return canvas->Find(path)->GetComponent<T>(); }
  // Frames of 1/60 s until `done` (at most 10 s of them); the number of frames run.
  template <class F>
  int StepUntil(F done) {
    const uint64_t start = tp.player().time().frameCount();
    // The result is dropped, so running into the 600 frame limit is not reported here. Callers
    // notice it through what they check next, such as the callback count or the returned number of
    // frames.
    tp.StepUntil(done, 600);
    return static_cast<int>(tp.player().time().frameCount() - start);
  }
};

// Init writes the starting hole into the material at once, which is why the centre and radius are
// read back without a step. From (100, 200) the farthest corner is 640 and 1160 units away, so the
// radius starts near 1324.8 and shrinks to sqrt(100² + 50²), about 111.8.
TEST(CircleGuidanceTest, TheHoleShrinksFromTheCanvasToHalfTheTargetsDiagonalAndCallsBackOnce) {
  Fixture f;
  auto* circle = f.On<CircleGuidance>("Mask");
  EXPECT_EQ(CircleGuidance::instance(), f.On<CircleGuidance>("BareMask")) << "the last one created";
  int calls = 0;
  circle->Init(f.ImageAt("Button"), [&] { ++calls; });
  engine::Material& m = f.MaskMaterial();
  EXPECT_EQ(m.GetVector("_Center"), glm::vec4(100.0f, 200.0f, 0.0f, 0.0f)) << "the button's centre in canvas units";
  // The farthest canvas corner, (-540, -960), from the centre.
  EXPECT_NEAR(m.GetFloat("_Slider"), std::hypot(640.0f, 1160.0f), 1e-2f);
  EXPECT_TRUE(circle->isAniPlay());

  const int frames = f.StepUntil([&] { return !circle->isAniPlay(); });
  EXPECT_LT(frames, 120) << "a 0.1 s smoothing settles well within two seconds";
  EXPECT_NEAR(circle->radius(), 111.8034f, 1e-3f) << "half the diagonal of 200 x 100";
  // The animation may stop slightly short of its goal, so the drawn radius is compared after
  // rounding to one decimal: anything near 111.75 to 111.85 becomes 1118 / 10. That division gives
  // the same float as the literal, so exact equality works.
  EXPECT_EQ(std::round(m.GetFloat("_Slider") * 10.0f) / 10.0f, 111.8f);
  EXPECT_EQ(calls, 1);
  // Half a second more, to catch a callback that would fire again on later frames or a radius that
  // would drift after settling.
  f.tp.StepFrames(30);
  EXPECT_EQ(calls, 1) << "the callback runs once";
  EXPECT_NEAR(m.GetFloat("_Slider"), 111.8f, 0.05f) << "the radius stays";
}

TEST(CircleGuidanceTest, PausedTimeHoldsTheHoleWithoutEndingIt) {
  Fixture f;
  auto* circle = f.On<CircleGuidance>("Mask");
  int calls = 0;
  circle->Init(f.ImageAt("Button"), [&] { ++calls; });
  // Frames keep running at time scale 0 but no scaled time passes. The hole must neither finish
  // nor call back in these ten frames, and must still reach the normal radius once the scale is 1
  // again.
  f.tp.player().time().setTimeScale(0.0);
  f.tp.StepFrames(10);
  EXPECT_TRUE(circle->isAniPlay());
  EXPECT_EQ(calls, 0);
  f.tp.player().time().setTimeScale(1.0);
  f.StepUntil([&] { return !circle->isAniPlay(); });
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(f.MaskMaterial().GetFloat("_Slider"), 111.8f, 0.05f);
}

TEST(CircleGuidanceTest, AMaskWithoutAFilterAnimatesAndFinishingDoesNothing) {
  Fixture f;
  // The masks trade places, so the animated one is active and the one with the filter is out of
  // the way. BareMask has no GuidanceEventPenetrate, so its circle has to cope with finding none,
  // both in Init and in OnFinished.
  f.canvas->Find("Mask")->SetActive(false);
  f.canvas->Find("BareMask")->SetActive(true);
  auto* circle = f.On<CircleGuidance>("BareMask");
  engine::LogCapture logs;
  int calls = 0;
  circle->Init(f.ImageAt("Button"), [&] { ++calls; });
  f.StepUntil([&] { return !circle->isAniPlay(); });
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(f.MaskMaterial("BareMask").GetFloat("_Slider"), 111.8f, 0.05f);
  circle->OnFinished();
  // This is the warning that OnFinished does log on Mask, where a filter is present; here there is
  // no target to clear, so it must stay absent.
  EXPECT_FALSE(logs.Contains(engine::LogLevel::Warning, "置空"));
}

TEST(RectGuidanceTest, TheHoleSettlesOnTheTargetsHalfExtents) {
  Fixture f;
  auto* rect = f.On<RectGuidance>("Mask");
  f.tp.StepFrames(5);  // before any Init it smooths nothing and writes nothing
  EXPECT_FALSE(f.MaskMaterial().HasProperty("_SliderX"));
  // No callback is passed here, unlike with the circle, so the test waits a fixed number of frames
  // below.
  rect->Init(f.ImageAt("Wide"));
  engine::Material& m = f.MaskMaterial();
  EXPECT_EQ(m.GetVector("_Center"), glm::vec4(-200.0f, -400.0f, 0.0f, 0.0f));
  // Covering the canvas first: corners 0 and 2 widen it, 1 and 3 heighten it.
  EXPECT_NEAR(m.GetFloat("_SliderX"), std::hypot(740.0f, 1360.0f), 1e-2f);  // top-right (540, 960)
  EXPECT_NEAR(m.GetFloat("_SliderY"), std::hypot(340.0f, 1360.0f), 1e-2f);  // top-left (-540, 960)
  // Five seconds, ample for the smoothing. The 300 x 80 target then leaves half extents of 150 and
  // 40.
  f.tp.StepFrames(300);
  EXPECT_NEAR(rect->targetOffsetX(), 150.0f, 1e-3f);
  EXPECT_NEAR(rect->targetOffsetY(), 40.0f, 1e-3f);
  EXPECT_NEAR(m.GetFloat("_SliderX"), 150.0f, 0.01f);
  EXPECT_NEAR(m.GetFloat("_SliderY"), 40.0f, 0.01f);
}

// IsRaycastLocationValid answers for the mask: true means the mask takes the press, false lets it
// fall through to what lies below. In pixels the button's centre is 270 + 100 / 2 = 320 and 480 +
// 200 / 2 = 580, so edge at x = 375 is 5 pixels beyond its right side.
TEST(GuidanceEventPenetrateTest, APressPassesThroughTheHoleOnlyWhileThereIsATarget) {
  Fixture f;
  auto* filter = f.On<GuidanceEventPenetrate>("Mask");
  // The button covers pixels 270..370 x 555..605 (canvas centre at (270, 480), half scale).
  const glm::vec2 inside{320, 580}, edge{375, 580}, far{100, 100};
  for (glm::vec2 p : {inside, edge, far}) EXPECT_TRUE(filter->IsRaycastLocationValid(p, nullptr)) << "no target";
  f.es->Click(inside);
  f.tp.Step();
  EXPECT_EQ(f.clicks, 0) << "the mask takes every press without a target";

  // The filter has its target as soon as Init returns, with no step in between and with no
  // callback given. The drawn hole is still almost canvas-sized at this point, yet edge and far
  // are already blocked.
  f.On<CircleGuidance>("Mask")->Init(f.ImageAt("Button"), nullptr);
  EXPECT_FALSE(filter->IsRaycastLocationValid(inside, nullptr));
  // The filter goes by the button's rectangle, not the circle. Edge is 55 pixels from the centre,
  // inside even the final radius of 111.8 units (55.9 pixels), and is blocked all the same.
  EXPECT_TRUE(filter->IsRaycastLocationValid(edge, nullptr));
  EXPECT_TRUE(filter->IsRaycastLocationValid(far, nullptr));
  f.es->Click(inside);
  f.tp.Step();
  EXPECT_EQ(f.clicks, 1) << "a press inside the hole reaches the button";
  f.es->Click(edge);
  f.tp.Step();
  EXPECT_EQ(f.clicks, 1) << "a press outside it is blocked";

  engine::LogCapture logs;
  // OnFinished takes the target away from the filter and logs a warning about it. With no target
  // the mask is back to taking presses everywhere, including over the button.
  f.On<CircleGuidance>("Mask")->OnFinished();
  EXPECT_TRUE(logs.Contains(engine::LogLevel::Warning, "置空"));
  EXPECT_TRUE(filter->IsRaycastLocationValid(inside, nullptr));
  f.es->Click(inside);
  f.tp.Step();
  EXPECT_EQ(f.clicks, 1) << "after the step every press is blocked";
}

// The follower on "UI Root/Canvas": a fixed radius of 246 units and a centre that keeps to the
// target's image as it moves.
TEST(FollowMaskTest, TheHoleKeepsItsRadiusAndFollowsTheTarget) {
  tests::TestPlayer tp;
  RegisterClientTypes();
  engine::Screen::Of(tp.player()).SetResolution(540, 960);
  // The follower's target is given as text, a path that starts below the root object "UI Root", so
  // renaming Canvas or Pet here breaks the lookup.
  auto root = engine::ObjectTemplate::Parse("Follow", R"({
    "name": "UI Root", "children": [
      { "name": "Canvas", "layer": 5, "rect": {},
        "components": [ { "type": "Canvas" },
          { "type": "CanvasScaler", "fields": { "uiScaleMode": "ScaleWithScreenSize",
                                                "referenceResolution": [1080, 1920], "matchWidthOrHeight": 0 } } ],
        "children": [
          { "name": "Pet", "rect": { "sizeDelta": [80, 80], "anchoredPosition": [-300, 100] },
            "components": [ { "type": "Image" } ] },
          { "name": "Mask", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
            "components": [ { "type": "Image", "fields": { "material": { "shader": "circle" } } },
                            { "type": "FollowMask", "fields": { "target": "Canvas/Pet" } } ] } ] } ] })")->Instantiate();
  tp.Step();
  engine::Material& m = *root->Find("Canvas/Mask")->GetComponent<Image>()->material;
  EXPECT_EQ(m.GetFloat("_Slider"), 246.0f);
  EXPECT_EQ(m.GetVector("_Center"), glm::vec4(-300.0f, 100.0f, 0.0f, 0.0f));
  // One step after the move the centre must match exactly, so the follower copies the position and
  // does not smooth towards it as the guidance components do.
  root->Find("Canvas/Pet")->EnsureRectTransform().setAnchoredPosition({250.0f, -40.0f});
  tp.Step();
  EXPECT_EQ(m.GetVector("_Center"), glm::vec4(250.0f, -40.0f, 0.0f, 0.0f)) << "in canvas units, the next frame";
  EXPECT_EQ(m.GetFloat("_Slider"), 246.0f);
}

}  // namespace

// The screen's notch anchor, the background's aspect ratio, the canvas defaults, the collider fit
// and the gesture setting.
#include <gtest/gtest.h>

#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/native/NativeBridge.h"
#include "engine/ui/Canvas.h"
#include "engine/world/Camera.h"
#include "engine/world/Collider.h"
#include "support/TestPlayer.h"
#include "ui/BackgroundAdaptation.h"
#include "ui/ScreenAdaption.h"
#include "ui/UICompatibility.h"
#include "ui/UIMgr.h"
#include "ui/UITools.h"

namespace {

using engine::LogLevel;
using engine::SceneObject;

class ScreenAdaptationTest : public ::testing::Test {
 protected:
  tests::TestPlayer tp;
};

// The notch height is taken off the top as a share of the screen height: 1 - 96 / 1920 = 0.95. The
// x anchor stays 1.
TEST_F(ScreenAdaptationTest, SetScreenDerivesTheTopAnchor) {
  engine::LogCapture log;
  EXPECT_FALSE(ScreenAdaption::isInitDone());
  engine::Screen::current().SetResolution(1080, 1920);
  ScreenAdaption::SetScreen(96);
  EXPECT_EQ(ScreenAdaption::targetAnchor(), glm::vec2(1.0f, 0.95f));
  EXPECT_TRUE(ScreenAdaption::isInitDone());
  EXPECT_TRUE(log.Contains(LogLevel::Info, "刘海屏距离:96"));
}

TEST_F(ScreenAdaptationTest, TheAndroidNotchComesFromTheAppsNotchHelper) {
  auto& bridge = engine::native::NativeBridge::Current();
  // Asking for the helper here yields the same object that Init will get, so the prepared height
  // can be attached to its id. The status bar of 192 pixels on a 1920 pixel screen then gives 1 -
  // 0.1 = 0.9.
  const auto notch = bridge.CallObject(bridge.FindClass("com.Corvane.NotchTest.NotchAndroidP"), "getInstance");
  bridge.SetResult(notch.id, "getStatusBarHeight", 192);
  // Drops the calls made by this set-up, so the record checked below comes from Init alone.
  bridge.ClearCalls();
  engine::Screen::current().SetResolution(1080, 1920);
  ScreenAdaption::Init();
  EXPECT_EQ(ScreenAdaption::targetAnchor(), glm::vec2(1.0f, 0.9f));
  // Guards the call to back below, which is undefined on an empty vector.
  ASSERT_FALSE(bridge.calls().empty());
  const engine::native::NativeCall& last = bridge.calls().back();
  EXPECT_EQ(last.method, "getStatusBarHeight");
  ASSERT_EQ(last.args.size(), 1u) << "given the current activity";
  EXPECT_EQ(last.args[0], bridge.GetStaticObject(bridge.FindClass(engine::native::NativeBridge::kPlayerClass),
                                                 engine::native::NativeBridge::kCurrentActivity).id);
}

TEST_F(ScreenAdaptationTest, TheIOSNotchIsTheSafeAreasOffset) {
  engine::Screen::current().SetResolution(1170, 2532);
  // The offset is the safe area's y. Cut to 126 it gives about 0.95024; the full 126.8 would give
  // about 0.94992, a gap large enough for the float comparison to tell them apart.
  engine::Screen::current().SetSafeArea({0, 126.8f, 1170, 2339});
  ScreenAdaption::IOSNotch();
  EXPECT_FLOAT_EQ(ScreenAdaption::targetAnchor().y, 1.0f - 126.0f / 2532.0f) << "truncated to whole pixels";
}

TEST_F(ScreenAdaptationTest, TheBackgroundKeepsThePortraitRatioEveryFrame) {
  engine::Screen::current().SetResolution(1080, 2340);
  auto canvasGo = SceneObject::Create("Canvas");
  auto* canvas = canvasGo->AddComponent<engine::Canvas>();
  // The holder has no canvas of its own, so the search has to climb more than one level to reach
  // it.
  SceneObject* holder = UITools::AddChild(canvasGo.get());
  SceneObject* bg = UITools::AddChild(holder);
  bg->EnsureRectTransform();
  auto* adaptation = bg->AddComponent<BackgroundAdaptation>();
  tp.Step();
  // The height fills the canvas and the width follows from the 1080 x 1920 ratio: 2340 * 1080 /
  // 1920 = 1316.25, wider than the 1080 pixel screen. After the resolution changes, a single step
  // must bring the height to 1920.
  const glm::vec2 size = bg->GetComponent<engine::RectTransform>()->rect().size();
  EXPECT_FLOAT_EQ(size.x, 1316.25f);
  EXPECT_FLOAT_EQ(size.y, 2340.0f);
  EXPECT_EQ(adaptation->canvas.get(), canvas) << "the canvas above, found by walking up";
  engine::Screen::current().SetResolution(1080, 1920);
  tp.Step();
  EXPECT_FLOAT_EQ(bg->GetComponent<engine::RectTransform>()->rect().size().y, 1920.0f);
}

TEST_F(ScreenAdaptationTest, TheDefaultCanvasSetUp) {
  engine::LogCapture log;
  // Both settings are returned by reference and assigned in place, and must be set before the
  // canvas is initialised. The first supplies just the width of the reference resolution; the
  // height stays 1920, giving (720, 1920).
  UIMgr::ReferenceResolutionWith() = 720;
  UIMgr::MatchWidthOrHeight() = 0.5f;
  auto go = SceneObject::Create("Canvas");
  auto cameraGo = SceneObject::Create("Camera");
  auto* camera = cameraGo->AddComponent<engine::Camera>();
  UITools::InitDefaultParamForCanvas(go.get(), camera);
  EXPECT_EQ(go->layer(), 5);
  auto* canvas = go->GetComponent<engine::Canvas>();
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->renderMode, engine::RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->worldCamera.get(), camera);
  EXPECT_EQ(canvas->planeDistance, 100.0f);
  EXPECT_TRUE(canvas->pixelPerfect);
  auto* scaler = go->GetComponent<engine::CanvasScaler>();
  ASSERT_TRUE(scaler);
  EXPECT_EQ(scaler->uiScaleMode, engine::CanvasScaler::ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->referenceResolution, glm::vec2(720, 1920));
  EXPECT_EQ(scaler->matchWidthOrHeight, 0.5f);
  EXPECT_TRUE(go->GetComponent<engine::GraphicRaycaster>());
  // Running the set-up again on the same object must reuse its canvas, not stack a second one.
  UITools::InitDefaultParamForCanvas(go.get(), camera);
  EXPECT_EQ(go->GetComponents<engine::Canvas>().size(), 1u) << "get or add";
  // A null canvas object is tolerated: the call logs a warning and does nothing else that this
  // test can see.
  UITools::InitDefaultParamForCanvas(nullptr, camera);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "canvasGo or canvasCamera is null."));
}

TEST_F(ScreenAdaptationTest, ABoxColliderFitsItsRectangle) {
  auto go = SceneObject::Create("Hit");
  engine::RectTransform& rt = go->EnsureRectTransform();
  rt.setSizeDelta({200, 100});
  // With the pivot at the top-left corner the rectangle spans x from 0 to 200 and y from -100 to
  // 0, so the collider's centre is (100, -50) relative to the pivot. The 1 in the centre's z and
  // the size's z does not come from the rectangle.
  rt.setPivot({0, 1});
  auto* box = go->AddComponent<engine::BoxCollider>();
  UITools::AdjustBoxColliderSize(box);
  EXPECT_EQ(box->center, glm::vec3(100, -50, 1));
  EXPECT_EQ(box->size, glm::vec3(200, 100, 1));
  EXPECT_TRUE(box->isTrigger);
  // A null collider is accepted and ignored.
  UITools::AdjustBoxColliderSize(nullptr);
  auto plain = SceneObject::Create("Plain");
  auto* other = plain->AddComponent<engine::BoxCollider>();
  UITools::AdjustBoxColliderSize(other);
  EXPECT_FALSE(other->isTrigger) << "no rectangle: left alone";
}

TEST_F(ScreenAdaptationTest, TheGestureSettingIsStoredAndReadable) {
  // The setting is read through a static call and is false before any component exists. It is
  // stored apart from the component, which serves as the writer.
  EXPECT_FALSE(UICompatibility::GestureUICompatibility());
  // The handle returned by Create is gone after this statement, so c relies on the scene keeping
  // the object alive.
  auto* c = SceneObject::Create("Gestures")->AddComponent<UICompatibility>();
  c->SetCompatibility(true);
  EXPECT_TRUE(UICompatibility::GestureUICompatibility());
  c->SetCompatibility(false);
  EXPECT_FALSE(UICompatibility::GestureUICompatibility());
}

}  // namespace

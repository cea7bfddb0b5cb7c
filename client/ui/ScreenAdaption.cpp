/*
 * Turns a notch inset into an anchor kept in the running player's state. Both platform paths end
 * in SetScreen, which stores the anchor before it raises the done flag; Init takes the Android
 * one.
 */
#include "ui/ScreenAdaption.h"

#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Player.h"
#include "engine/native/NativeBridge.h"

namespace {
struct Adaption {
  glm::vec2 targetAnchor{0.0f};
  bool isInitDone = false;
};
Adaption& State() { return engine::Player::Current().state().Get<Adaption>(); }
constexpr const char* kNotchClass = "com.Corvane.NotchTest.NotchAndroidP";
}  // namespace

glm::vec2& ScreenAdaption::targetAnchor() { return State().targetAnchor; }
bool& ScreenAdaption::isInitDone() { return State().isInitDone; }

void ScreenAdaption::Init() { AndroidNotch(); }

void ScreenAdaption::AndroidNotch() {
  using engine::native::NativeBridge;
  NativeBridge& bridge = NativeBridge::Current();
  // The notch helper's height call takes the current activity as its argument, so that is fetched
  // first.
  const auto player = bridge.FindClass(NativeBridge::kPlayerClass);
  const auto activity = bridge.GetStaticObject(player, NativeBridge::kCurrentActivity);
  const auto notch = bridge.CallObject(bridge.FindClass(kNotchClass), "getInstance");
  const int64_t height = bridge.CallInt(notch, "getStatusBarHeight", {activity});
  SetScreen(static_cast<int>(height));
}

void ScreenAdaption::IOSNotch() { SetScreen(static_cast<int>(engine::Screen::current().safeArea().y)); }

void ScreenAdaption::SetScreen(int distance) {
  engine::Log::Info("刘海屏距离:{0}", distance);
  // Both operands are cast because integer division would drop the fraction: an inset of 96 on a
  // height of 2400 gives 1 - 0.04 = 0.96.
  const float f = 1.0f - static_cast<float>(distance) / static_cast<float>(engine::Screen::height());
  engine::Log::Info("{0}", f);
  targetAnchor() = glm::vec2(1.0f, f);
  isInitDone() = true;
}

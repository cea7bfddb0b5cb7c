/*
 * Checks a bridge that stands in for native code: calls on named classes and objects are logged
 * and recorded, and return values set by the test. Answers travel the other way: they are queued
 * by SendAnswer or by a rule tied to a method name, then delivered to a component's OnMessage when
 * the player steps. Each test therefore queues first, steps the player, and then reads what the
 * Receiver component stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/native/NativeBridge.h"
#include "support/TestPlayer.h"

namespace {

using engine::native::NativeAnswer;
using engine::native::NativeBridge;
using engine::native::NativeCall;

// One delivered message, with the frame and thread on which it arrived, so that tests can check
// timing as well as content.
struct Received {
  std::string method, argument;
  uint64_t frame;
  std::thread::id thread;
};

class Receiver : public engine::Component {
  QM_COMPONENT(Receiver)
 public:
  std::vector<Received> got;
  bool OnMessage(std::string_view method, const std::string& argument) override {
    // Returning false tells the bridge that this component does not handle the method; nothing is
    // stored, so refused messages never change the size of got.
    if (method == "Unknown") return false;
    got.push_back({std::string(method), argument, player().time().frameCount(), std::this_thread::get_id()});
    return true;
  }
};

class NativeBridgeTest : public ::testing::Test {
 protected:
  tests::TestPlayer tp;
  // Initialized from tp, so it must stay declared after it: members are constructed in declaration
  // order.
  NativeBridge& bridge = NativeBridge::Of(tp.player());
};

TEST_F(NativeBridgeTest, CallsAreLoggedRecordedAndAnswerSetValues) {
  engine::LogCapture log;
  auto cls = bridge.FindClass("org.example.Player");
  auto activity = bridge.GetStaticObject(cls, "currentActivity");
  EXPECT_EQ(activity.id, "org.example.Player.currentActivity");
  bridge.Call(activity, "ShowAd", {std::string("video"), std::string("2")});
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "NativeBridge: org.example.Player.currentActivity.ShowAd(video, 2)"));

  // Defaults: 0 and empty; then what the test set.
  auto notch = bridge.CallObject(bridge.FindClass("org.example.Notch"), "getInstance");
  ASSERT_TRUE(notch);
  EXPECT_EQ(bridge.CallInt(notch, "getStatusBarHeight", {activity}), 0);
  EXPECT_EQ(bridge.CallString(activity, "GetName"), "");
  EXPECT_EQ(bridge.GetStaticInt(cls, "level"), 0);
  bridge.SetResult(notch.id, "getStatusBarHeight", int64_t{96});
  bridge.SetResult(activity.id, "GetName", std::string("phone"));
  bridge.SetStatic(cls.id, "level", int64_t{7});
  EXPECT_EQ(bridge.CallInt(notch, "getStatusBarHeight", {activity}), 96);
  EXPECT_EQ(bridge.CallString(activity, "GetName"), "phone");
  EXPECT_EQ(bridge.GetStaticInt(cls, "level"), 7);
  // The value was set as the integer 7; the string getter returns it as text.
  EXPECT_EQ(bridge.GetStaticString(cls, "level"), "7");

  EXPECT_EQ(bridge.calls().front(),
            (NativeCall{"org.example.Player.currentActivity", "ShowAd", {"video", "2"}}));
  // Index 2, because ShowAd is 0 and getInstance is 1; FindClass and GetStaticObject add no
  // entries. An object argument is recorded by its id, and an object returned by a call has the
  // call's parentheses in its id.
  EXPECT_EQ(bridge.calls()[2], (NativeCall{"org.example.Notch.getInstance()", "getStatusBarHeight",
                                           {"org.example.Player.currentActivity"}}));

  // No object: a warning and no call.
  const size_t before = bridge.calls().size();
  bridge.Call({}, "GoogleLogin");
  EXPECT_EQ(bridge.calls().size(), before);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "NativeBridge: GoogleLogin() called on no object"));
}

TEST_F(NativeBridgeTest, AnswersReachTheNamedObjectAtTheStartOfALaterFrame) {
  engine::LogCapture log;
  auto sdk = engine::SceneObject::Create("SDK");
  auto* rx = sdk->AddComponent<Receiver>();
  tp.Step();  // frame 1
  bridge.SendAnswer({"SDK", "OnLoginSuccess", "user-1", 0});
  // The last field is a delay in frames beyond the next one: sent during frame 1, a delay of 0
  // arrives in frame 2 and a delay of 2 in frame 4.
  bridge.SendAnswer({"SDK", "OnAdAward", "", 2});
  bridge.SendAnswer({"Nobody", "OnLogout", "", 0});
  EXPECT_TRUE(rx->got.empty()) << "answers wait for a frame";
  tp.Step();  // frame 2
  ASSERT_EQ(rx->got.size(), 1u);
  EXPECT_EQ(rx->got[0].method, "OnLoginSuccess");
  EXPECT_EQ(rx->got[0].argument, "user-1");
  EXPECT_EQ(rx->got[0].frame, 2u);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "NativeBridge: no scene object Nobody for the answer OnLogout"));
  tp.StepFrames(2);  // frames 3, 4
  ASSERT_EQ(rx->got.size(), 2u);
  EXPECT_EQ(rx->got[1].method, "OnAdAward");
  EXPECT_EQ(rx->got[1].frame, 4u);
  EXPECT_EQ(bridge.pendingAnswers(), 0u);

  // An inactive object does not receive; a method nobody handles is reported.
  bridge.SendAnswer({"SDK", "Unknown", "", 0});
  tp.Step();
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "NativeBridge: SDK has no receiver of Unknown"));
  sdk->SetActive(false);
  bridge.SendAnswer({"SDK", "OnLogout", "", 0});
  tp.Step();
  // Still the two earlier messages: Unknown was refused and OnLogout found its object inactive.
  EXPECT_EQ(rx->got.size(), 2u);
}

TEST_F(NativeBridgeTest, AnswerRulesAndAnswersFromOtherThreadsArriveOnTheMainThread) {
  auto sdk = engine::SceneObject::Create("SDK");
  auto* rx = sdk->AddComponent<Receiver>();
  // The call below triggers both answers, one for the next frame and one a frame later.
  bridge.AnswerOn("GoogleLogin", {{"SDK", "OnLoginSuccess", "p-7", 0}, {"SDK", "OnLogout", "", 1}});
  bridge.Call(bridge.FindClass("A"), "GoogleLogin");
  std::thread native([this] { bridge.SendAnswer({"SDK", "OnMessge", "from native", 0}); });
  // Joining before the step guarantees that the answer is queued in time, and after the rule's
  // answers, which fixes the order checked below.
  native.join();
  tp.Step();
  ASSERT_EQ(rx->got.size(), 2u);
  EXPECT_EQ(rx->got[0].method, "OnLoginSuccess");
  EXPECT_EQ(rx->got[0].argument, "p-7");
  EXPECT_EQ(rx->got[1].method, "OnMessge");
  EXPECT_EQ(rx->got[1].thread, std::this_thread::get_id());
  tp.Step();
  ASSERT_EQ(rx->got.size(), 3u);
  EXPECT_EQ(rx->got[2].method, "OnLogout");
}

}  // namespace

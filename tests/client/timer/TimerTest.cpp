#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"
#include "timer/Timer.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  tests::TestPlayer tp;
  Timer* timer = nullptr;
  std::vector<double> fired;  // game time of each firing

  void SetUp() override {
    auto go = engine::SceneObject::Create("Services");
    timer = go->AddComponent<Timer>();
  }
  Timer::Callback Record() {
    return [this](const std::any&) { fired.push_back(tp.player().time().time()); };
  }
};

TEST_F(TimerTest, TimeoutFiresOnceAtTheFirstUpdateAfterTheCall) {
  tp.Step();
  timer->SetTimeout(Record(), 0.0f);
  EXPECT_TRUE(fired.empty()) << "never fired in the frame of its creation";
  tp.Step();
  ASSERT_EQ(fired.size(), 1u);
  tp.StepFrames(10);
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_TRUE(timer->timerItems().empty()) << "an ended timeout is removed";
}

TEST_F(TimerTest, TimeoutWaitsForItsDelay) {
  timer->SetTimeout(Record(), 0.5f);
  tp.StepFrames(29, 1.0 / 60);  // 0.483 s
  EXPECT_TRUE(fired.empty());
  tp.StepFrames(2, 1.0 / 60);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0], 0.5 - 1e-6);
}

TEST_F(TimerTest, IntervalWithTimesFiresThatOftenThenIsRemoved) {
  timer->SetInterval(Record(), 1.0f, 3);
  tp.StepFrames(300, 0.1);  // 30 s
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], 0.0) << "the first frame runs at game time 0";
  EXPECT_NEAR(fired[1] - fired[0], 1.0, 0.1 + 1e-6);
  EXPECT_NEAR(fired[2] - fired[1], 1.0, 0.1 + 1e-6);
  EXPECT_TRUE(timer->timerItems().empty());
}

TEST_F(TimerTest, IntervalWithoutEndRunsUntilCleared) {
  for (int times : {0, -1}) {
    fired.clear();
    int64_t id = timer->SetInterval(Record(), 0.25f, times);
    tp.StepFrames(40, 0.1);
    EXPECT_GE(fired.size(), 12u) << "times " << times;
    timer->ClearTimer(id);
    tp.Step(0.1);
    const size_t before = fired.size();
    tp.StepFrames(20, 0.1);
    EXPECT_EQ(fired.size(), before) << "times " << times;
  }
}

TEST_F(TimerTest, AtMostOneFiringPerFrameAfterALongStall) {
  timer->SetInterval(Record(), 0.1f, 0);
  tp.Step();
  ASSERT_EQ(fired.size(), 1u);
  tp.Step(5.0);
  EXPECT_EQ(fired.size(), 2u);
}

// A timer that fires while its clock reads exactly 0 has started: it must wait its interval
// like any other, not fire again every frame.
TEST_F(TimerTest, FiringAtClockZeroCountsAsStarted) {
  timer->SetInterval(Record(), 1.0f, 0);
  tp.player().RunFrame();  // first frame, game time 0
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], 0.0);
  tp.StepFrames(30, 1.0 / 60);  // 0.5 s
  EXPECT_EQ(fired.size(), 1u);
  tp.StepFrames(31, 1.0 / 60);
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(TimerTest, GameTimeTimersStopWhilePausedRealTimeTimersDoNot) {
  std::vector<double> realFired;
  timer->SetTimeout(Record(), 1.0f, {}, false);
  timer->SetTimeout([&](const std::any&) { realFired.push_back(1); }, 1.0f, {}, true);
  tp.player().time().setPaused(true);
  tp.StepFrames(30, 0.1);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(realFired.size(), 1u);
  tp.player().time().setPaused(false);
  tp.player().time().setTimeScale(0.5);
  tp.StepFrames(19, 0.1);  // 0.95 s of game time
  EXPECT_TRUE(fired.empty());
  tp.StepFrames(2, 0.1);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerTest, IdsAreConsecutiveAndOutliveTheComponent) {
  int64_t a = timer->SetTimeout(Record(), 1.0f);
  int64_t b = timer->SetTimeout(Record(), 1.0f);
  EXPECT_EQ(b, a + 1);
  tp.player().DestroyImmediate(&timer->gameObject());
  auto go = engine::SceneObject::Create("Again");
  Timer* again = go->AddComponent<Timer>();
  EXPECT_EQ(again->SetTimeout(Record(), 1.0f), b + 1);
}

TEST_F(TimerTest, FreshPlayerStartsIdsAtOne) {
  EXPECT_EQ(timer->SetTimeout(Record(), 1.0f), 1);
}

TEST_F(TimerTest, FailingCallbackIsLoggedAndKeepsItsSchedule) {
  engine::LogCapture cap;
  int calls = 0;
  timer->SetInterval([&](const std::any&) {
        ++calls;
        throw std::runtime_error("boom");
      },
      1.0f, 3);
  timer->SetTimeout(nullptr, 0.0f);
  tp.StepFrames(35, 0.1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(cap.Count(engine::LogLevel::Error, "执行Timer回调失败：boom"), 3u);
  EXPECT_EQ(cap.texts(engine::LogLevel::Error).size(), 4u) << "the missing callback is logged too";
}

TEST_F(TimerTest, UserDataReachesTheCallback) {
  std::string got;
  timer->SetTimeout([&](const std::any& data) { got = std::any_cast<std::string>(data); }, 0.0f,
                    std::string("payload"));
  tp.Step();
  EXPECT_EQ(got, "payload");
}

TEST_F(TimerTest, ClearTakesEffectAtTheNextUpdateAndCancelsPendingTimers) {
  // Cleared from inside a callback: the other timer due in the same pass still fires.
  int64_t second = 0;
  int secondCalls = 0;
  timer->SetTimeout([&](const std::any&) { timer->ClearTimer(second); }, 0.0f);
  second = timer->SetInterval([&](const std::any&) { ++secondCalls; }, 0.0f, 0);
  tp.Step();
  EXPECT_EQ(secondCalls, 1);
  tp.StepFrames(5);
  EXPECT_EQ(secondCalls, 1);

  // Created and cleared between the same two updates: never fires.
  int64_t pending = timer->SetTimeout(Record(), 0.0f);
  timer->ClearTimer(pending);
  tp.StepFrames(5);
  EXPECT_TRUE(fired.empty());
  timer->ClearTimer(9999);  // never issued: no effect
  tp.Step();
}

TEST_F(TimerTest, TimersCreatedInsideACallbackWaitForTheNextUpdate) {
  int inner = 0;
  timer->SetTimeout([&](const std::any&) { timer->SetTimeout([&](const std::any&) { ++inner; }, 0.0f); }, 0.0f);
  tp.Step();
  EXPECT_EQ(inner, 0);
  tp.Step();
  EXPECT_EQ(inner, 1);
}

}  // namespace

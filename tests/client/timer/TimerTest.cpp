/*
 * Drives the Timer component frame by frame on a simulated clock and checks when its callbacks
 * fire. The fixture puts one Timer on an object, and Record() makes a callback that appends the
 * current game time to fired, so a test can read both how often and when a timer went off.
 * Creating and clearing a timer take effect at an update and not at the call itself, so a test has
 * to step the player before it looks at the result.
 */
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
    // Added before any frame has run, so a test that steps right away sees its first update at
    // game time 0.
    timer = go->AddComponent<Timer>();
  }
  Timer::Callback Record() {
    // The time is read when the callback runs, not when the timer is made.
    return [this](const std::any&) { fired.push_back(tp.player().time().time()); };
  }
};

TEST_F(TimerTest, TimeoutFiresOnceAtTheFirstUpdateAfterTheCall) {
  // Gets past the first frame, so that the delay of 0 is tried on a clock that is already running.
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
  // The first frame runs at game time 0, so the 31st is at 30/60 = 0.5 s, where the delay has just
  // run out.
  tp.StepFrames(2, 1.0 / 60);
  ASSERT_EQ(fired.size(), 1u);
  // Thirty added steps of 1/60 may land a hair under 0.5, hence the tolerance.
  EXPECT_GE(fired[0], 0.5 - 1e-6);
}

TEST_F(TimerTest, IntervalWithTimesFiresThatOftenThenIsRemoved) {
  // An interval fires at its first update and only then starts to wait, so three firings come near
  // 0, 1 and 2 s. Each may be late by up to one 0.1 s frame, which the tolerances below allow.
  timer->SetInterval(Record(), 1.0f, 3);
  tp.StepFrames(300, 0.1);  // 30 s
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], 0.0) << "the first frame runs at game time 0";
  EXPECT_NEAR(fired[1] - fired[0], 1.0, 0.1 + 1e-6);
  EXPECT_NEAR(fired[2] - fired[1], 1.0, 0.1 + 1e-6);
  EXPECT_TRUE(timer->timerItems().empty());
}

TEST_F(TimerTest, IntervalWithoutEndRunsUntilCleared) {
  // Both 0 and -1 stand for an interval without end.
  for (int times : {0, -1}) {
    fired.clear();
    int64_t id = timer->SetInterval(Record(), 0.25f, times);
    tp.StepFrames(40, 0.1);
    // Forty frames cover about 4 s. If each 0.25 s wait ends on the next 0.1 s frame, firings are
    // 0.3 s apart and come to 13 or 14; the bound of 12 holds without pinning the exact rounding.
    EXPECT_GE(fired.size(), 12u) << "times " << times;
    timer->ClearTimer(id);
    // The clear is carried out at an update, so this step has to run before the count is taken as
    // the baseline.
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
  // Fifty intervals of 0.1 s fit into this one frame, yet only a single further firing is expected
  // from it.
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
  // 0.5 s and 31/60 s make about 1.017 s, just past the interval, so exactly one more firing is
  // due.
  tp.StepFrames(31, 1.0 / 60);
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(TimerTest, GameTimeTimersStopWhilePausedRealTimeTimersDoNot) {
  std::vector<double> realFired;
  timer->SetTimeout(Record(), 1.0f, {}, false);
  timer->SetTimeout([&](const std::any&) { realFired.push_back(1); }, 1.0f, {}, true);
  // Pausing stops the game clock but not real time: the 3 s of frames below use up the real time
  // delay and leave the game time one untouched.
  tp.player().time().setPaused(true);
  tp.StepFrames(30, 0.1);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(realFired.size(), 1u);
  tp.player().time().setPaused(false);
  // At half speed a 0.1 s frame adds 0.05 s of game time, so 19 frames give 0.95 s and 21 give
  // 1.05 s, past the 1 s delay.
  tp.player().time().setTimeScale(0.5);
  tp.StepFrames(19, 0.1);  // 0.95 s of game time
  EXPECT_TRUE(fired.empty());
  tp.StepFrames(2, 0.1);
  EXPECT_EQ(fired.size(), 1u);
}

// Timers due in the same update fire in id order (creation order), whatever their kind, clock or
// the update in which they became active.
TEST_F(TimerTest, TimersDueInOneUpdateFireInIdOrder) {
  // One step of a case. seconds is the delay or interval of a new timer, or the frame length for
  // 's', where realTime is not used.
  struct Op {
    char what;  // 't' timeout, 'i' interval without end, 's' step the clock
    float seconds;
    bool realTime = false;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::vector<int>> firings;  // per step: creation indexes, in firing order
  };
  // In the third case timer 0 fires in the first step and timer 1 in the second, because a new
  // interval fires at once. The 1 s step then makes both due again together with timeout 2 and the
  // new interval 3, which gives 0, 1, 2, 3. The last case makes twelve timers so that ids reach
  // two digits, where sorting them as text would put 10 before 2.
  const std::vector<Case> cases = {
      {"timeouts whose delays run the other way", {{'t', 0.4f}, {'t', 0.3f}, {'t', 0.2f}, {'t', 0.0f}, {'s', 1.0f}},
       {{0, 1, 2, 3}}},
      {"game and real time mixed",
       {{'t', 0.5f, true}, {'t', 0.5f}, {'i', 0.5f, true}, {'t', 0.1f, true}, {'s', 1.0f}},
       {{0, 1, 2, 3}}},
      {"intervals activated in different updates",
       {{'i', 0.5f}, {'s', 0.1f}, {'i', 0.5f}, {'s', 0.1f}, {'t', 0.2f}, {'i', 0.5f}, {'s', 1.0f}},
       {{0}, {1}, {0, 1, 2, 3}}},
      {"more ids than one digit",
       {{'t', 0.9f}, {'t', 0.8f}, {'t', 0.7f}, {'t', 0.6f}, {'t', 0.5f}, {'t', 0.4f}, {'t', 0.3f}, {'t', 0.2f},
        {'t', 0.1f}, {'t', 0.0f}, {'t', 0.05f}, {'t', 0.15f}, {'s', 1.0f}},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own player and Timer, apart from the fixture's, so endless intervals of
    // one case can't fire in the next.
    tests::TestPlayer player;
    Timer* t = engine::SceneObject::Create("Services")->AddComponent<Timer>();
    player.Step();  // past the first frame, whose game time is 0
    std::vector<int> order;
    auto record = [&order](const std::any& data) { order.push_back(std::any_cast<int>(data)); };
    std::vector<std::vector<int>> firings;
    int created = 0;
    for (const auto& op : c.ops) {
      if (op.what == 's') {
        // Emptied before the step, so that firings receives only what this one frame fired.
        order.clear();
        player.Step(op.seconds);
        firings.push_back(order);
      } else if (op.what == 't') {
        // created++ travels as the user data, so the callback records the creation index and not
        // the timer id.
        t->SetTimeout(record, op.seconds, created++, op.realTime);
      } else {
        t->SetInterval(record, op.seconds, 0, created++, op.realTime);
      }
    }
    EXPECT_EQ(firings, c.firings);
  }
}

TEST_F(TimerTest, IdsAreConsecutiveAndOutliveTheComponent) {
  int64_t a = timer->SetTimeout(Record(), 1.0f);
  int64_t b = timer->SetTimeout(Record(), 1.0f);
  EXPECT_EQ(b, a + 1);
  tp.player().DestroyImmediate(&timer->gameObject());
  auto go = engine::SceneObject::Create("Again");
  Timer* again = go->AddComponent<Timer>();
  // The first Timer is gone by now, so an id that continues at b + 1 shows that the count is not
  // kept in the component.
  EXPECT_EQ(again->SetTimeout(Record(), 1.0f), b + 1);
}

TEST_F(TimerTest, FreshPlayerStartsIdsAtOne) {
  // A new player starts the count over, whatever ids earlier tests in the same process have used
  // up.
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
  // Accounts for the fourth error expected below: three come from the throwing interval and one
  // from this null callback.
  timer->SetTimeout(nullptr, 0.0f);
  // 3.5 s covers the firings near 0, 1 and 2 s and leaves room for a wrong fourth near 3 s to show
  // up.
  tp.StepFrames(35, 0.1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(cap.Count(engine::LogLevel::Error, "执行Timer回调失败：boom"), 3u);
  EXPECT_EQ(cap.texts(engine::LogLevel::Error).size(), 4u) << "the missing callback is logged too";
}

TEST_F(TimerTest, UserDataReachesTheCallback) {
  std::string got;
  // any_cast needs the exact stored type. The payload is therefore passed as a std::string; a bare
  // literal would be held as const char* and the cast would throw.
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
  // The clearing timer was created first, so it has the lower id and fires first. It holds second
  // by reference and so sees the id assigned here, before any update has run.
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
  // With a delay of 0 the inner timer would be due at once. Holding it back until the next update
  // keeps a callback that re-arms itself from looping within a single pass.
  timer->SetTimeout([&](const std::any&) { timer->SetTimeout([&](const std::any&) { ++inner; }, 0.0f); }, 0.0f);
  tp.Step();
  EXPECT_EQ(inner, 0);
  tp.Step();
  EXPECT_EQ(inner, 1);
}

}  // namespace

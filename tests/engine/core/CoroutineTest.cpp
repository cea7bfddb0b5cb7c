/*
 * Runs coroutines on a component of a test player and steps frames by hand to see when each one
 * resumes. StartCoroutine runs the body at once up to its first suspension, and the player's later
 * frames carry it on until it returns, throws, is stopped or loses its owner. Expected counts
 * therefore include one run before the first step.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Component.h"
#include "engine/core/Coroutine.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"

namespace {

struct Host : engine::Component {};

class CoroutineTest : public ::testing::Test {
 public:
  tests::TestPlayer tp;
  Host* host = nullptr;
  std::vector<uint64_t> marks;  // frame numbers at which the coroutine ran
  void SetUp() override { host = engine::SceneObject::Create("Host")->AddComponent<Host>(); }
  uint64_t frame() { return tp.player().time().frameCount(); }
};

TEST_F(CoroutineTest, RunsToFirstSuspensionThenOncePerFrame) {
  tp.Step();
  // State is passed as arguments, not captured: the coroutine's frame keeps its parameters, while
  // captures live in the lambda object, which is gone after this statement.
  host->StartCoroutine([](CoroutineTest* t) -> engine::Coroutine {
    for (int i = 0; i < 3; ++i) {
      t->marks.push_back(t->frame());
      co_await engine::NextFrame{};
    }
  }(this));
  EXPECT_EQ(marks, (std::vector<uint64_t>{1})) << "started synchronously";
  // Frames 2 and 3 add marks and frame 4 lets the loop end; the fifth and sixth frames show that
  // nothing runs on.
  tp.StepFrames(5);
  EXPECT_EQ(marks, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(tp.player().runningCoroutines(), 0u);
}

TEST_F(CoroutineTest, WaitForSecondsUsesScaledGameTime) {
  bool done = false;
  host->StartCoroutine([](bool& d) -> engine::Coroutine {
    co_await engine::WaitForSeconds{1.0f};
    d = true;
  }(done));
  tp.player().time().setTimeScale(0.5);
  tp.StepFrames(19, 0.1);  // 0.95 s of game time
  EXPECT_FALSE(done);
  // Two more steps bring game time to 1.05 s, clearly past the limit, so rounding at exactly 1.0
  // cannot decide the result.
  tp.StepFrames(2, 0.1);
  EXPECT_TRUE(done);
}

engine::Coroutine Child(std::vector<int>& log, bool fail) {
  log.push_back(1);
  co_await engine::NextFrame{};
  log.push_back(2);
  if (fail) throw std::runtime_error("child failed");
}

TEST_F(CoroutineTest, NestedCoroutinesRunAsOneChainAndPassErrorsUp) {
  std::vector<int> log;
  std::string caught;
  host->StartCoroutine([](std::vector<int>& l, std::string& c) -> engine::Coroutine {
    // The parent goes on after the child has returned, so 3 follows 1 and 2. The second child logs
    // 1 and 2 as well, then its exception comes out of the co_await and is caught before 4.
    co_await Child(l, false);
    l.push_back(3);
    try {
      co_await Child(l, true);
    } catch (const std::exception& e) {
      c = e.what();
    }
    l.push_back(4);
  }(log, caught));
  tp.StepFrames(4);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 1, 2, 4}));
  EXPECT_EQ(caught, "child failed");
}

TEST_F(CoroutineTest, UncaughtErrorIsLogged) {
  engine::LogCapture cap;
  host->StartCoroutine([]() -> engine::Coroutine {
    co_await engine::NextFrame{};
    throw std::runtime_error("boom");
  }());
  tp.StepFrames(2);
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "Coroutine failed: boom"));
}

TEST_F(CoroutineTest, StopsWhenTheOwnerIsDestroyedOrOnRequest) {
  int ticks = 0;
  auto forever = [](int& n) -> engine::Coroutine {
    for (;;) {
      ++n;
      co_await engine::NextFrame{};
    }
  };
  host->StartCoroutine(forever(ticks));
  tp.StepFrames(3);
  // One run inside StartCoroutine plus one in each of three frames.
  EXPECT_EQ(ticks, 4);
  tp.player().Destroy(host);
  tp.StepFrames(3);
  EXPECT_EQ(ticks, 5) << "the frame of the Destroy call still runs it";

  auto* other = engine::SceneObject::Create("Other")->AddComponent<Host>();
  int n = 0;
  auto handle = other->StartCoroutine(forever(n));
  EXPECT_TRUE(handle.running());
  other->StopCoroutine(handle);
  tp.StepFrames(2);
  // The one run is the synchronous start; stopping before the next frame prevents a second.
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(handle.running());
}

TEST_F(CoroutineTest, WaitUntilResumesWhenThePredicateHolds) {
  bool flag = false, done = false;
  host->StartCoroutine([](bool& f, bool& d) -> engine::Coroutine {
    // The predicate reads the test's flag through a reference, so a change made between frames is
    // seen at the next check.
    co_await engine::WaitUntil{[&f] { return f; }};
    d = true;
  }(flag, done));
  tp.StepFrames(3);
  EXPECT_FALSE(done);
  flag = true;
  tp.Step();
  EXPECT_TRUE(done);
}

}  // namespace

// Frame time of one player: game time (scaled, pausable) and real time since start-up.
#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// Where the player reads the current real time, in seconds. Hosts use the steady clock; tests
// use a manual clock and step frames of a chosen length.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

class ManualClock final : public Clock {
 public:
  double Now() const override { return now_; }
  void Advance(double seconds) { now_ += seconds; }
  void Set(double seconds) { now_ = seconds; }

 private:
  double now_ = 0.0;
};

class Time {
 public:
  explicit Time(const Clock& clock) : clock_(clock), startReal_(clock.Now()) {}

  // Game time since start-up at the beginning of this frame (scaled, stops while paused).
  double time() const { return time_; }
  double deltaTime() const { return deltaTime_; }
  // Real time at the beginning of this frame, and its delta.
  double unscaledTime() const { return unscaledTime_; }
  double unscaledDeltaTime() const { return unscaledDeltaTime_; }
  // Real time since start-up, read live from the clock.
  double realtimeSinceStartup() const { return clock_.Now() - startReal_; }
  // Frames begun so far: 1 during the first frame.
  uint64_t frameCount() const { return frameCount_; }

  double timeScale() const { return timeScale_; }
  void setTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
  bool paused() const { return paused_; }
  void setPaused(bool paused) { paused_ = paused; }

  double fixedDeltaTime() const { return fixedDeltaTime_; }
  void setFixedDeltaTime(double dt) { fixedDeltaTime_ = dt > 0 ? dt : fixedDeltaTime_; }
  double fixedTime() const { return fixedTime_; }
  // Game time covered by fixed steps in one frame at most (so a long stall does not run
  // hundreds of physics steps at once).
  double maximumDeltaTime() const { return maximumDeltaTime_; }

  // Called by the player at the start of a frame: counts the frame and advances both times.
  void BeginFrame();
  // Advances fixed time by one step (called by the player's fixed-step loop).
  void StepFixed() { fixedTime_ += fixedDeltaTime_; }

 private:
  const Clock& clock_;
  double startReal_;
  double lastReal_ = -1.0;
  double time_ = 0.0;
  double deltaTime_ = 0.0;
  double unscaledTime_ = 0.0;
  double unscaledDeltaTime_ = 0.0;
  double timeScale_ = 1.0;
  bool paused_ = false;
  double fixedDeltaTime_ = 0.02;
  double fixedTime_ = 0.0;
  double maximumDeltaTime_ = 1.0 / 3.0;
  uint64_t frameCount_ = 0;
};

}  // namespace engine

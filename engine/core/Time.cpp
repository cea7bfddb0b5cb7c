/*
 * Advances a player's real and game time once per frame from a single clock reading.
 */
#include "engine/core/Time.h"

namespace engine {

void Time::BeginFrame() {
  ++frameCount_;
  const double real = clock_.Now() - startReal_;
  // lastReal_ starts at -1, so the first frame gets a delta of 0.
  unscaledDeltaTime_ = lastReal_ < 0 ? 0.0 : real - lastReal_;
  if (unscaledDeltaTime_ < 0) unscaledDeltaTime_ = 0;
  lastReal_ = real;
  unscaledTime_ = real;
  // A real delta of 0.1 at time scale 0.5 adds 0.05 to game time.
  deltaTime_ = paused_ ? 0.0 : unscaledDeltaTime_ * timeScale_;
  time_ += deltaTime_;
}

}  // namespace engine

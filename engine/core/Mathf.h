// Scalar helpers the components share: float near-equality and critically damped smoothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::Mathf {

// True when a and b differ by less than a millionth of the larger magnitude (or by a tiny
// absolute amount near zero).
inline bool Approximately(float a, float b) {
  return std::abs(b - a) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)),
                                    std::numeric_limits<float>::min() * 8.0f);
}

// Moves `current` toward `target` like a critically damped spring that reaches it in about
// `smoothTime` seconds, never overshooting. `velocity` is the spring's state and must be kept
// between calls. `maxSpeed` limits the speed (infinity: no limit).
inline float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                        float maxSpeed = std::numeric_limits<float>::infinity()) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float maxChange = maxSpeed * smoothTime;
  const float change = std::clamp(current - target, -maxChange, maxChange);
  const float originalTarget = target;
  target = current - change;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  // Past the target: stop on it.
  if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
    output = originalTarget;
    velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : 0.0f;
  }
  return output;
}

}  // namespace engine::Mathf

/*
 * Fetches each player's screen from that player's state and works out its size and safe area.
 */
#include "engine/core/Screen.h"

#include <algorithm>

#include "engine/core/Player.h"

namespace engine {

Screen& Screen::Of(Player& player) { return player.state().Get<Screen>(); }
Screen& Screen::current() { return Of(Player::Current()); }

void Screen::SetResolution(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

glm::vec4 Screen::safeArea() const {
  // Derived on each call, so it follows a resize; an area once set does not.
  if (hasSafeArea_) return safeArea_;
  return {0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)};
}

}  // namespace engine

// The screen of one player: its size in pixels (a phone's portrait screen by default), its
// density and the safe area clear of notches. Hosts set the size from the command line or the
// window; UI canvases lay themselves out on it.
#pragma once

#include <glm/glm.hpp>

namespace engine {

class Player;

class Screen {
 public:
  static constexpr int kDefaultWidth = 1080;
  static constexpr int kDefaultHeight = 1920;

  static Screen& Of(Player& player);
  // The running player's screen.
  static Screen& current();
  static int width() { return current().width_; }
  static int height() { return current().height_; }

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  glm::vec2 size() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
  // Sizes below one pixel become one pixel. The safe area follows unless one was set.
  void SetResolution(int width, int height);

  float dpi = 440.0f;
  // The area clear of notches and rounded corners, in pixels from the bottom-left: x, y, width,
  // height. The whole screen unless the host sets it.
  glm::vec4 safeArea() const;
  void SetSafeArea(const glm::vec4& area) { safeArea_ = area; hasSafeArea_ = true; }

 private:
  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  glm::vec4 safeArea_{0.0f};
  bool hasSafeArea_ = false;
};

}  // namespace engine

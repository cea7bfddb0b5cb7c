// A desktop window that shows the rendered UI and turns mouse input into screen points. The
// window is the screen's size, scaled down (keeping the aspect) to fit the display when the
// screen is larger. Opening it starts SDL's video; nothing else here needs a display.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Window;

namespace engine::render {

class Window {
 public:
  // What the person did, in screen pixels from the bottom-left corner.
  struct Input {
    enum class Kind { Down, Up, Move, Scroll };
    Kind kind;
    glm::vec2 position{0.0f};
    glm::vec2 scroll{0.0f};
  };

  // Null (reason in `error`) when no window can be opened (no display, say).
  static std::unique_ptr<Window> Open(const std::string& title, int screenWidth, int screenHeight, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Takes the pending window events; false once the person closed the window.
  bool Poll(std::vector<Input>& out);
  // Shows a frame (scaled to the window). `changed` false: the frame is the one shown last, and
  // nothing is copied unless the window lost what it showed (uncovered, resized, shown again).
  void Present(SDL_Surface* frame, bool changed = true);
  // The window's size in pixels and its scale from the screen.
  int width() const { return width_; }
  int height() const { return height_; }
  float scale() const { return scale_; }

 private:
  Window() = default;
  glm::vec2 ToScreen(int x, int y) const;
  SDL_Window* window_ = nullptr;
  int screenWidth_ = 0, screenHeight_ = 0;
  int width_ = 0, height_ = 0;
  float scale_ = 1.0f;
  glm::vec2 lastPosition_{0.0f};
  bool stale_ = true;  // the window does not show the last frame
};

}  // namespace engine::render

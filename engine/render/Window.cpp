#include "engine/render/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine::render {

std::unique_ptr<Window> Window::Open(const std::string& title, int screenWidth, int screenHeight, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot start the video system: ") + SDL_GetError();
    return nullptr;
  }
  // With no display to reach, SDL falls back to a driver that draws nowhere: a window nobody can see
  // is an error, unless that driver was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !(asked && *asked)) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    error = (x && *x) || (wayland && *wayland)
                ? std::string("no display answers at ") + ((x && *x) ? std::string("DISPLAY=") + x : std::string("WAYLAND_DISPLAY=") + wayland)
                : std::string("there is no display to open a window on (DISPLAY is not set)");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window());
  w->screenWidth_ = screenWidth;
  w->screenHeight_ = screenHeight;
  SDL_Rect usable{0, 0, screenWidth, screenHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    const float fit = std::min(static_cast<float>(usable.w) / screenWidth, static_cast<float>(usable.h) / screenHeight);
    w->scale_ = std::min(1.0f, fit);
  }
  w->width_ = std::max(1, static_cast<int>(std::lround(screenWidth * w->scale_)));
  w->height_ = std::max(1, static_cast<int>(std::lround(screenHeight * w->scale_)));
  // Frames are drawn in software and copied to the window's own surface. SDL's accelerated copy
  // would make a renderer for it, which replaces the window (a new one, under a new id) after it
  // was shown. An SDL_FRAMEBUFFER_ACCELERATION setting in the environment still decides.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->width_, w->height_, 0);
  if (!w->window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return w;
}

Window::~Window() {
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Takes the pixel's centre, hence the 0.5. At scale 0.5 on a 1080-high screen, window row 0
// becomes 1080 - 0.5 / 0.5 = 1079.
glm::vec2 Window::ToScreen(int x, int y) const {
  // Window pixels from the top-left; screen points from the bottom-left.
  const float sx = (static_cast<float>(x) + 0.5f) / scale_;
  const float sy = static_cast<float>(screenHeight_) - (static_cast<float>(y) + 0.5f) / scale_;
  return {std::clamp(sx, 0.0f, static_cast<float>(screenWidth_)), std::clamp(sy, 0.0f, static_cast<float>(screenHeight_))};
}

bool Window::Poll(std::vector<Input>& out) {
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESTORED)
          stale_ = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        lastPosition_ = ToScreen(e.button.x, e.button.y);
        out.push_back({e.type == SDL_MOUSEBUTTONDOWN ? Input::Kind::Down : Input::Kind::Up, lastPosition_});
        break;
      case SDL_MOUSEMOTION:
        lastPosition_ = ToScreen(e.motion.x, e.motion.y);
        out.push_back({Input::Kind::Move, lastPosition_});
        break;
      case SDL_MOUSEWHEEL:
        out.push_back({Input::Kind::Scroll, lastPosition_, glm::vec2(e.wheel.x, e.wheel.y)});
        break;
      default:
        break;
    }
  }
  return open;
}

void Window::Present(SDL_Surface* frame, bool changed) {
  if (!changed && !stale_) return;
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target || !frame) return;
  stale_ = false;
  SDL_Rect dst{0, 0, target->w, target->h};
  if (frame->w == target->w && frame->h == target->h)
    SDL_BlitSurface(frame, nullptr, target, nullptr);
  else
    SDL_BlitScaled(frame, nullptr, target, &dst);
  SDL_UpdateWindowSurface(window_);
}

}  // namespace engine::render

/*
 * Turns the display settings into input and pictures for one player. Attach parses the option
 * texts, sets the screen size and, when there is something to serve, builds a session, stores it
 * in the player's state and hooks it to two phases of each frame. The early phase feeds scripted
 * clicks and window events to the event system and the late phase renders, presents and saves. A
 * screenshot without a frame number is written when the session is destroyed, so it depends on the
 * player being torn down.
 */
#include "host/player/Display.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>

#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Player.h"
#include "engine/render/UIRenderer.h"
#include "engine/render/Window.h"
#include "engine/ui/EventSystem.h"
#include "engine/world/PointerInput.h"

namespace host {
namespace {

// Succeeds only when the whole text is the number: "12px" stops at the p and fails. Leading spaces
// and a plus sign fail too, as std::from_chars does not skip them. out may already hold the parsed
// part on failure, so callers must go by the result.
template <class T>
bool ParseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

struct Click {
  float x, y;  // from the top-left
  uint64_t frame;
};

// Serves one player's frames: feeds clicks and window input at the start of a frame, draws after
// its LateUpdate, writes the screenshot.
class DisplaySession {
 public:
  DisplaySession(engine::Player& player, const DisplaySettings& s, std::vector<Click> clicks)
      : player_(player), clicks_(std::move(clicks)), screenshot_(s.screenshot), screenshotFrame_(s.screenshotFrame) {}

  // Which frame is the last is known only here. With frame number 0, Late has drawn every frame,
  // so the renderer still holds the newest picture to save.
  ~DisplaySession() {
    // The default screenshot is the last frame drawn.
    if (!screenshot_.empty() && screenshotFrame_ == 0) {
      if (lastDrawn_ == 0)
        std::cerr << "quillmere: no frame ran, so there is no screenshot\n";
      else
        Save(lastDrawn_);
    } else if (!screenshot_.empty() && !saved_) {
      std::cerr << "quillmere: the run ended after " << lastFrame_ << " frames, before frame " << screenshotFrame_
                << "; no screenshot was written\n";
    }
  }

  // Takes its size from the player's screen, so the resolution must be set before this call.
  bool OpenWindow(std::string& error) {
    const auto& screen = engine::Screen::Of(player_);
    window_ = engine::render::Window::Open("Quillmere", screen.pixelWidth(), screen.pixelHeight(), error);
    return window_ != nullptr;
  }

  // Clicks alone need no drawing; renderer_ then stays null and Late returns at once.
  bool NeedsRenderer() const { return window_ || !screenshot_.empty(); }
  void MakeRenderer() { renderer_ = std::make_unique<engine::render::UIRenderer>(); }

  void Early() {
    const uint64_t frame = player_.time().frameCount();
    lastFrame_ = frame;
    const float h = static_cast<float>(engine::Screen::Of(player_).pixelHeight());
    for (const Click& c : clicks_) {
      // Clicks count y from the top, the event system from the bottom: on a screen 1920 high, y
      // 100 becomes 1820.
      const glm::vec2 p(c.x, h - c.y);
      if (c.frame == frame) {
        engine::Log::Info("Click at {0},{1} in frame {2}", static_cast<int>(c.x), static_cast<int>(c.y), frame);
        Events().PointerMove(p);
        Events().PointerDown(p);
      } else if (c.frame + 1 == frame) {
        // The release comes one frame after the press: a click for frame 30 goes down in 30 and up
        // in 31.
        Events().PointerUp(p);
      }
    }
    if (window_) {
      std::vector<engine::render::Window::Input> input;
      // A false result means the window was closed. Quit only requests the end, so input collected
      // in this poll is still delivered below.
      if (!window_->Poll(input)) {
        engine::Log::Info("The window was closed.");
        player_.application().Quit();
      }
      for (const auto& in : input) {
        using Kind = engine::render::Window::Input::Kind;
        switch (in.kind) {
          case Kind::Down:
            // Window positions are passed on as they come, without the flip that clicks get.
            Events().PointerDown(in.position);
            break;
          case Kind::Up:
            Events().PointerUp(in.position);
            break;
          case Kind::Move:
            Events().PointerMove(in.position);
            break;
          case Kind::Scroll:
            Events().Scroll(in.position, in.scroll);
            break;
        }
      }
    }
  }

  void Late() {
    if (!renderer_) return;
    const uint64_t frame = player_.time().frameCount();
    // A window or a last-frame screenshot needs every frame drawn, because no frame knows that it
    // is the last. With --screenshot-frame 30 and no window, only frame 30 is rendered.
    const bool wanted = window_ || screenshotFrame_ == 0 || screenshotFrame_ == frame;
    if (!wanted) return;
    renderer_->Render(player_);
    lastDrawn_ = frame;
    if (window_) window_->Present(renderer_->surface(), renderer_->lastFrame().areas > 0);
    if (!screenshot_.empty() && screenshotFrame_ == frame) Save(frame);
  }

 private:
  engine::EventSystem& Events() { return engine::EventSystem::Ensure(player_); }

  // Writes whatever the renderer drew last; frame only labels the log line. Call it right after
  // Render, or with lastDrawn_.
  void Save(uint64_t frame) {
    std::string error;
    if (renderer_ && renderer_->SavePng(screenshot_, error)) {
      saved_ = true;
      engine::Log::Info("Screenshot of frame {0} written to {1}", frame, screenshot_);
    } else {
      std::cerr << "quillmere: " << error << "\n";
    }
  }

  engine::Player& player_;
  std::vector<Click> clicks_;
  std::string screenshot_;
  uint64_t screenshotFrame_;
  std::unique_ptr<engine::render::Window> window_;
  std::unique_ptr<engine::render::UIRenderer> renderer_;
  // 0 means that nothing was drawn yet.
  uint64_t lastDrawn_ = 0;
  uint64_t lastFrame_ = 0;
  bool saved_ = false;
};

// Keeps the session with the player's state, so it goes with the player.
struct DisplayHolder {
  std::unique_ptr<DisplaySession> session;
};

}  // namespace

// Each side at most 4096 pixels: a frame is then at most 64 MB, within a phone's memory budget.
constexpr int kMaxScreenSide = 4096;

// Splits at the first x, so "10x20x30" fails on the rest "20x30". The sizes may be overwritten
// even when the result is false.
bool ParseScreenSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseNumber(std::string_view(text).substr(0, x), width) && ParseNumber(std::string_view(text).substr(x + 1), height) &&
         width > 0 && height > 0 && width <= kMaxScreenSide && height <= kMaxScreenSide;
}

bool ParseClick(const std::string& text, float& x, float& y, uint64_t& frame) {
  const size_t comma = text.find(','), at = text.find('@');
  if (comma == std::string::npos || at == std::string::npos || at < comma) return false;
  const std::string_view s(text);
  // For "540,960@30" the comma is at 3 and the @ at 7, so y is the 3 characters from position 4.
  // The point is not compared with the screen size, which is unknown here.
  return ParseNumber(s.substr(0, comma), x) && ParseNumber(s.substr(comma + 1, at - comma - 1), y) &&
         ParseNumber(s.substr(at + 1), frame) && frame >= 1 && x >= 0 && y >= 0;
}

void DisplaySettings::AddOptions(CLI::App& command) {
  command.add_option("--screen", screen, "The screen size in pixels, WxH, each at most 4096 (a frame of 64 MB at most)")
      ->capture_default_str()
      ->check([](const std::string& v) {
        // CLI11 takes an empty string as accepted and other text as the error message.
        int w = 0, h = 0;
        return ParseScreenSize(v, w, h) ? std::string() : "expected WxH with two sizes of 1 to 4096 pixels, such as 1080x1920";
      });
  command.add_flag("--window", window, "Show the UI in a window (scaled down to fit the display); closing it quits");
  command.add_option("--screenshot", screenshot, "Write a frame of the UI as a PNG file (no display needed)");
  command.add_option("--screenshot-frame", screenshotFrame, "The frame (from 1) the screenshot shows [default: the last]")
      ->check(CLI::Validator(
          [](const std::string& v) {
            uint64_t n = 0;
            // 0 is refused because the field uses it for "last frame"; leaving the option out is
            // the way to ask for that.
            return ParseNumber(v, n) && n >= 1 ? std::string() : "expected a frame number, 1 or more, not " + v;
          },
          "FRAME", "frame"));
  command.add_option("--click", clicks,
                     "Click at X,Y (pixels from the top-left corner) in frame FRAME: X,Y@FRAME; repeatable")
      ->check([](const std::string& v) {
        float x = 0, y = 0;
        uint64_t f = 0;
        return ParseClick(v, x, y, f) ? std::string() : "expected X,Y@FRAME, such as 540,960@30";
      });
}

bool DisplaySettings::Attach(engine::Player& player, std::string& error) const {
  int w = 0, h = 0;
  // Parsed again because the option check only judges the text and keeps no numbers, and the
  // fields can also be set without the command line.
  if (!ParseScreenSize(screen, w, h)) {
    error = "--screen: expected WxH";
    return false;
  }
  engine::Screen::Of(player).SetResolution(w, h);
  std::vector<Click> parsed;
  for (const auto& c : clicks) {
    Click click{};
    if (!ParseClick(c, click.x, click.y, click.frame)) {
      error = "--click: expected X,Y@FRAME, not " + c;
      return false;
    }
    parsed.push_back(click);
  }
  // Without a window, screenshot or clicks the player runs with no hooks and no renderer.
  if (!window && screenshot.empty() && parsed.empty()) return true;
  auto session = std::make_unique<DisplaySession>(player, *this, std::move(parsed));
  if (window && !session->OpenWindow(error)) {
    error = "--window: " + error + "; --screenshot FILE.png writes pictures of the UI without a display";
    return false;
  }
  if (session->NeedsRenderer()) {
    try {
      session->MakeRenderer();
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  }
  // The hooks keep this plain pointer. Moving the unique_ptr into the player's state leaves the
  // session at the same address, so the pointer holds as long as that state keeps the session.
  DisplaySession* raw = session.get();
  player.state().Get<DisplayHolder>().session = std::move(session);
  player.AddHook(engine::FramePhase::Early, [raw] { raw->Early(); });
  player.AddHook(engine::FramePhase::Late, [raw] { raw->Late(); });
  return true;
}

}  // namespace host

// What a player command shows and takes from a person: the screen size (--screen WxH, every
// command), a real window (--window: frames scaled down to fit the display, mouse input through
// the UI event system, closing the window quits), PNG screenshots (--screenshot FILE with
// --screenshot-frame N, default the last frame; drawn in software, no display needed) and clicks
// for unattended runs (--click X,Y@FRAME, repeatable: pressed in frame N, released in frame N+1,
// through the same event system). Click and window positions are pixels from the screen's
// top-left corner, as in the screenshots.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Player;
}

namespace host {

struct DisplaySettings {
  std::string screen = "1080x1920";
  bool window = false;
  std::string screenshot;
  uint64_t screenshotFrame = 0;  // 0: the last frame
  std::vector<std::string> clicks;

  void AddOptions(CLI::App& command);
  // Sets the player's screen and, when a window, a screenshot or clicks are asked for, attaches
  // what serves them to the player's frames. False (reason in `error`) when the values are bad or
  // no window can be opened.
  bool Attach(engine::Player& player, std::string& error) const;
};

// "WxH" as two positive sizes; false when it is not that.
bool ParseScreenSize(const std::string& text, int& width, int& height);
// "X,Y@FRAME": a point in pixels and a frame number from 1; false when it is not that.
bool ParseClick(const std::string& text, float& x, float& y, uint64_t& frame);

}  // namespace host

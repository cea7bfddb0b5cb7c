// Window tests: the player in a real window on a private X server (Xvfb, 1280x1024 on a free
// display), driven by xdotool from a shell script. Begin gives the script's start: the server
// (stopped when the script ends), the shell functions `waitfor FILE TEXT` (up to 30 s; false when
// the text never came) and `clickat X Y` (a click at a point of the player's screen, pixels from
// its top-left corner, scaled to the window), then the player started in the background and its
// window found (titled "Quillmere"; $wid, $WIDTH, $HEIGHT, $ppid; exit 3 when none appears). End
// waits for the player and prints "player exit N".
#pragma once

#include <optional>
#include <string>

#include "support/Requirements.h"

namespace tests {

struct WindowScript {
  // `player`: its command line, output redirected; it is stopped after `seconds`.
  static std::string Begin(const std::string& player, int seconds, int screenWidth = 1080, int screenHeight = 1920);
  static std::string End();
};

// Xvfb and xdotool, or what is missing.
std::optional<MissingTool> CheckWindowTools();

}  // namespace tests

#define QM_REQUIRE_WINDOW() QM_REQUIRE(::tests::CheckWindowTools())

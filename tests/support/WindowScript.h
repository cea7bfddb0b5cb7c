// Window tests: the player in a real window on a private X server (Xvfb, 1280x1024 on a display
// it picks itself with -displayfd), driven by xdotool from a shell script. Begin gives the
// script's start: the server (stopped when the script ends, its own messages then printed with
// the prefix "Xvfb: "; exit 2 when it does not start), the shell functions `waitfor FILE TEXT` (up
// to 30 s; false when the text never came) and `clickat X Y` (a click at a point of the player's
// screen, pixels from its top-left corner, scaled to the window), then the player started in the
// background and its own window found (titled "Quillmere" and owned by the player's pid; $wid,
// $WIDTH, $HEIGHT, $ppid; exit 3 when none appears). End waits for the player and prints "player
// exit N" (124 when it ran past the time limit). `player` must be one simple command (with its
// redirections), so that the shell's child is the player itself.
//
// The player runs with the sanitizer build's leak check off: SDL's video start-up leaves
// allocations in the session-bus (D-Bus) library that no SDL call frees, and a leak report would
// turn the player's exit code into a failure that says nothing about the window. A player that
// ignores the time limit's SIGTERM (SDL turns it into a quit request) is killed 3 s later.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/Requirements.h"

namespace tests {

struct WindowScript {
  // `player`: its command line, output redirected; it is stopped after `seconds`.
  // `beforePlayer`: shell commands run on the display before the player starts.
  static std::string Begin(const std::string& player, int seconds, int screenWidth = 1080, int screenHeight = 1920,
                           const std::string& beforePlayer = "");
  static std::string End();
};

// What the player wrote to `file`, empty when it never started (the script's output says why).
std::string PlayerOutput(const std::filesystem::path& file);

// Xvfb and xdotool on PATH, where the script runs them, or which of them is missing.
std::optional<MissingTool> CheckWindowTools();

}  // namespace tests

#define QM_REQUIRE_WINDOW() QM_REQUIRE(::tests::CheckWindowTools())

// Unattended answers to the update dialog: `--answer ok|cancel|bigok` (repeatable, in order)
// presses the open dialog's button with a click at its centre through the event system, one
// answer per press, as a player would.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace engine {
class Player;
}

namespace host {

struct DialogAnswerOptions {
  std::vector<std::string> answers;
  // wifi, mobile or none: the reachability the update screen reads.
  std::string network = "wifi";

  void AddOptions(CLI::App& command);
  // Sets the reachability and installs the answers as a per-frame step of the player.
  void Apply(engine::Player& player) const;
};

}  // namespace host

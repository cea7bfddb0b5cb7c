// The folder and build-setting options every player command takes, and the player they make.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Player.h"
#include "host/player/Display.h"

namespace host {

struct PlayerSettings {
  std::string package;
  std::string data;
  std::string cache;
  std::string platform = "Android";
  std::string versionUrl;
  // Certificate authorities trusted for the account service (a development server's CA file).
  std::string caFile;
  // A JSON table of answers the desktop native bridge sends back to SDK calls (NativeAnswers.h).
  std::string nativeAnswers;
  // The sound output: "none" (silent; sources still play by the clock), "default" or a device name.
  std::string audio = "none";
  // A WAV file that receives the mix as well (empty: none); finished when the player ends.
  std::string audioWav;
  // The screen, the window, screenshots and clicks (Display.h).
  DisplaySettings display;

  void AddOptions(CLI::App& command);
  // Applies the build-setting overrides and makes the player (steady clock).
  std::unique_ptr<engine::Player> MakePlayer() const;
};

// Loads the package's first scene (named by Resources/package.json) into the player; its start-up
// opens the update screen unless `openUpdateScreen` is false (a start without a screen).
bool LoadFirstScene(engine::Player& player, bool openUpdateScreen = true);

// Runs frames until the application quits or `maxFrames` frames ran (0: no limit), pacing them at
// `fps` frames per second. `afterFrame`, when given, runs after each frame and ends the run by
// returning false. Returns the number of frames run.
uint64_t RunFrames(engine::Player& player, uint64_t maxFrames, double fps,
                   const std::function<bool()>& afterFrame = {});

}  // namespace host

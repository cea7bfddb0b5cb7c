// Shared set-up of the update screen's tests: the real start-up (Main attaches the services,
// registers the two panels and opens "UpdatePanel", which starts the update) on the demo package,
// against a copy of the demo's server content served by a real nginx, or against no network.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "SysCfg.h"
#include "engine/app/Application.h"
#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "support/Nginx.h"
#include "support/ServedDemo.h"
#include "support/TestPlayer.h"
#include "ui/UIMgr.h"
#include "update_screen/UpdatePanel.h"
#include "update_screen/DialogAnswer.h"
#include "update_screen/UpdateTipsPanel.h"

namespace tests {

class UpdateScreenFixture {
 public:
  // Starts the player: reachability as given, the update against `remoteBase` (empty: an address
  // where nothing answers).
  void Start(engine::NetworkReachability reachability, const std::string& remoteBase);

  UpdatePanel* panel() const;
  UpdateTipsPanel* dialog() const;
  bool DialogOpen() const;
  // Frames (1/60 s of game time each) until `done`, letting transfers progress in between.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 3000);
  // Presses a button of the open dialog (a click at its centre) and runs the frame that delivers it.
  void Press(DialogButton button);
  bool GameStarted() const;

  engine::LogCapture log;
  std::unique_ptr<TestPlayer> device;
  std::shared_ptr<engine::SceneObject> main;
};

}  // namespace tests

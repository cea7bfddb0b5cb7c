// The game object's behaviour: the Lua behaviour that runs the game's main script (the built-in
// "Game" template names it), with the application's notifications, plus the process-wide camera
// hook that the touch camera controller calls after it moved the camera.
#pragma once

#include <functional>

#include "lua/behaviours/LuaApplicationBehaviour.h"

class Game : public LuaApplicationBehaviour {
  QM_COMPONENT(Game)

 public:
  // The script's "OnCameraUpdate" of the most recently created Game (empty when it has none, and
  // after any Game was destroyed). Scripts read and write it.
  static std::function<void()>& OnCameraUpdate();

  void CacheMessageCallback() override;

 protected:
  void OnDestroy() override;
};

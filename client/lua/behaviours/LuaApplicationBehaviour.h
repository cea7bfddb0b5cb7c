// A Lua behaviour that also receives the application's notifications: "OnApplicationFocus"
// (has focus), "OnApplicationPause" (paused) and "OnApplicationQuit".
#pragma once

#include "lua/behaviours/LuaBaseBehaviour.h"

class LuaApplicationBehaviour : public LuaBaseBehaviour {
  QM_COMPONENT(LuaApplicationBehaviour)

 protected:
  void Awake() override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
};

/*
 * Turns on the application lookup group before creation runs, then passes each focus, pause and
 * quit event to the function found, if any.
 */
#include "lua/behaviours/LuaApplicationBehaviour.h"

void LuaApplicationBehaviour::Awake() {
  applicationMessage = true;
  LuaBaseBehaviour::Awake();
}

void LuaApplicationBehaviour::OnApplicationFocus(bool focused) {
  if (onApplicationFocus_) onApplicationFocus_.Call(focused);
}

void LuaApplicationBehaviour::OnApplicationPause(bool paused) {
  if (onApplicationPause_) onApplicationPause_.Call(paused);
}

void LuaApplicationBehaviour::OnApplicationQuit() {
  if (onApplicationQuit_) onApplicationQuit_.Call();
}

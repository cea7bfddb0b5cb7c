/*
 * Publishes the script's OnCameraUpdate function as a hook in the player's state: each lookup
 * overwrites the hook, and destruction empties it.
 */
#include "lua/behaviours/Game.h"

#include "engine/core/Player.h"
#include "engine/lua/LuaRef.h"

namespace {
struct CameraHook {
  std::function<void()> onCameraUpdate;
};
}  // namespace

std::function<void()>& Game::OnCameraUpdate() {
  return engine::Player::Current().state().Get<CameraHook>().onCameraUpdate;
}

void Game::CacheMessageCallback() {
  LuaApplicationBehaviour::CacheMessageCallback();
  engine::lua::LuaFunction hook = Lookup("OnCameraUpdate");
  if (hook)
    OnCameraUpdate() = engine::lua::LuaCallback<void()>(std::move(hook));
  else
    OnCameraUpdate() = nullptr;
}

void Game::OnDestroy() {
  // The destructor empties the hook after the base teardown, even when the script's OnDestroy
  // throws.
  struct Clear {
    ~Clear() { Game::OnCameraUpdate() = nullptr; }
  } clear;
  LuaApplicationBehaviour::OnDestroy();
}

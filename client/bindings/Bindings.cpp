/*
 * Builds everything scripts can see by passing one Lua environment through each subsystem's
 * binding function in turn. The sequence matters, since a class names its base while it is being
 * bound.
 */
#include "bindings/Bindings.h"

#include "engine/lua/LuaEnv.h"

void BindAll(engine::lua::LuaEnv& env) {
  // Bases before the classes that derive from them.
  bindings::BindEngine(env);
  bindings::BindEngineUi(env);
  bindings::BindConfig(env);
  bindings::BindStartup(env);
  bindings::BindTimer(env);
  bindings::BindPaths(env);
  bindings::BindManifests(env);
  bindings::BindUpdate(env);
  bindings::BindBundles(env);
  bindings::BindLua(env);
  bindings::BindUi(env);
  bindings::BindUpdateScreen(env);
  bindings::BindNet(env);
  bindings::BindSdk(env);
  bindings::BindBehaviorTrees(env);
  bindings::BindAudio(env);
  bindings::BindSceneComponents(env);
}

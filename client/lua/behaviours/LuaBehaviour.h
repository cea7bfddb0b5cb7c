// A component that attaches a Lua script to a scene object. At creation it gives the script a
// private environment table (names it does not define fall back to the globals), injects `self`,
// the configured scene objects and texts, runs the script in it, and looks up the functions the
// script may define; the subclasses call those functions when the engine reports their events.
//
// Which names are looked up is decided once, at creation, by the message flags; the flags only
// widen the lookup: a group is delivered only by a class that receives its events (a plain
// LuaBehaviour calls "Awake" and "OnDestroy" and nothing else). Errors raised by the script's
// functions are not caught here: they reach the engine's dispatch, which logs them and goes on.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/lua/LuaRef.h"
#include "lua/behaviours/Injection.h"
#include "lua/behaviours/InjectionParam.h"

class LuaBehaviour : public engine::Component {
  QM_COMPONENT(LuaBehaviour)

 protected:
  // The per-frame functions first: they share a cache line with the component's own state,
  // which the player reads on every visit.
  engine::lua::LuaFunction update_, lateUpdate_, fixedUpdate_;

 public:
  // Per-component settings, normally authored in the object template.
  bool loadFromResource = false;  // run the built-in copy instead of going through the VM's loader
  std::string luaFile;            // module name of the script (dotted, without extension)
  std::vector<std::shared_ptr<Injection>> injections;
  std::vector<std::shared_ptr<InjectionParam>> injectionsParams;
  bool baseMessage = false;         // frame, enable and visibility functions
  bool physicsMessage = false;      // collision and trigger functions
  bool mouseMessage = false;        // pointer functions
  bool applicationMessage = false;  // application focus, pause and quit functions
  // Template fields and script fields, listed once for both (the injections are read by each
  // side in its own way: templates name objects by path).
  template <class V>
  static void Fields(V&& v) {
    v("loadFromResource", &LuaBehaviour::loadFromResource);
    v("luaFile", &LuaBehaviour::luaFile);
    v("baseMessage", &LuaBehaviour::baseMessage);
    v("physicsMessage", &LuaBehaviour::physicsMessage);
    v("mouseMessage", &LuaBehaviour::mouseMessage);
    v("applicationMessage", &LuaBehaviour::applicationMessage);
  }

  // The script's environment (empty before creation and after destruction).
  engine::lua::LuaTable scriptEnv;

  // Looks up the functions of the script interface in the environment (creation step 6). Called
  // again by a script (after it defined or removed functions), the new lookup decides the frame
  // passes too: a behaviour takes part in Update, LateUpdate and FixedUpdate exactly while it has
  // the function.
  virtual void CacheMessageCallback();

 protected:
  // The creation hook: steps 1 to 7 (subclasses set their flags first).
  void Awake() override;
  // The destruction hook: calls "OnDestroy", then releases the callbacks and the environment.
  void OnDestroy() override;

  // The function under `name` in the environment (globals included), or an empty reference.
  engine::lua::LuaFunction Lookup(const char* name) const;

  // Called after every lookup and once creation is over (also when it failed): leaves the frame
  // passes that have nothing to deliver, so idle behaviours cost nothing per frame, and joins
  // those that have. A plain behaviour delivers no frame function at all.
  virtual void MatchFramePasses();

  // The cached functions (empty when the script does not define them). Each is listed once in
  // Messages(), which both the lookup and the release walk.
  engine::lua::LuaFunction awake_, onDestroy_;
  // baseMessage
  engine::lua::LuaFunction onEnable_, onDisable_, start_, onBecameInvisible_, onBecameVisible_;
  // physicsMessage
  engine::lua::LuaFunction onCollisionEnter_, onCollisionExit_, onCollisionStay_, onCollisionEnter2D_,
      onCollisionExit2D_, onCollisionStay2D_, onTriggerEnter_, onTriggerExit_, onTriggerStay_, onTriggerEnter2D_,
      onTriggerExit2D_, onTriggerStay2D_;
  // mouseMessage
  engine::lua::LuaFunction onMouseDown_, onMouseDrag_, onMouseEnter_, onMouseExit_, onMouseOver_, onMouseUp_,
      onMouseUpAsButton_;
  // applicationMessage
  engine::lua::LuaFunction onApplicationFocus_, onApplicationPause_, onApplicationQuit_;

 private:
  // One function of the script interface: the flag that widens the lookup to it (null: always
  // looked up), its name in the script, and the member that caches it.
  struct Message {
    bool LuaBehaviour::*flag;
    const char* name;
    engine::lua::LuaFunction LuaBehaviour::*slot;
  };
  static std::span<const Message> Messages();
  void ClearCallbacks();
};

/*
 * Runs a script inside its own Lua table and caches the functions it defines. Creation builds the
 * environment, fills in the injected values, executes the chunk, looks up the callbacks and calls
 * the script's Awake, in that order, since the later steps use what the earlier ones left.
 * Destruction calls the script's OnDestroy and then drops the references. Both use local guard
 * objects, so their closing work also happens on early returns and exceptions.
 */
#include "lua/behaviours/LuaBehaviour.h"

#include <stdexcept>

#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/core/Player.h"
#include "lua/LuaVM.h"

using engine::lua::LuaFunction;
using engine::lua::LuaRef;
using engine::lua::LuaTable;

void LuaBehaviour::Awake() {
  struct Done {
    LuaBehaviour* self;
    // When creation stops before the lookup, the functions are still empty, so a subclass override
    // of this virtual call also skips all three passes.
    ~Done() { self->MatchFramePasses(); }
  } done{this};
  if (luaFile.empty()) {
    engine::Log::Error("lua文件没有指定");
    return;
  }
  engine::lua::LuaEnv& env = LuaVM::luaEnv();

  // The environment falls back to the globals for names the script does not define.
  scriptEnv = env.NewTable();
  {
    LuaTable meta = env.NewTable();
    meta.RawSet("__index", env.Global());
    scriptEnv.SetMetatable(meta);
  }
  scriptEnv.RawSet("self", static_cast<engine::Component*>(this));
  // Injected before the chunk runs, so its top-level code can already read them. On a repeated
  // name the later write wins: a text replaces an object of the same name, and either one replaces
  // self.
  for (const auto& injection : injections)
    if (injection) scriptEnv.RawSet(injection->name, injection->value);
  for (const auto& param : injectionsParams)
    if (param) scriptEnv.RawSet(param->name, param->value);

  if (loadFromResource) {
    const std::string path = LuaVM::BuiltinLocation(luaFile);
    auto text = player().resources().LoadText(path);
    if (!text) throw std::runtime_error("the built-in script " + path + " does not exist");
    env.Load(*text, path, scriptEnv).Call();
  } else {
    // loadLuaFile overwrites its argument with the place the bytes came from, so a copy is passed
    // and luaFile stays the module name, which serves as chunk name and in the log.
    std::string location = luaFile;
    std::optional<std::string> bytes = LuaVM::loadLuaFile(location, true);
    if (!bytes) {
      engine::Log::Error("加载lua文件失败,{0}, {1}", luaFile, location);
      return;
    }
    env.Load(*bytes, luaFile, scriptEnv).Call();
  }

  CacheMessageCallback();
  if (awake_) awake_.Call();
}

void LuaBehaviour::MatchFramePasses() {
  SkipFixedUpdate();
  SkipUpdate();
  SkipLateUpdate();
}

LuaFunction LuaBehaviour::Lookup(const char* name) const {
  if (scriptEnv.IsNil()) return {};
  LuaRef value = scriptEnv.Get<LuaRef>(name);
  // A value that is not a function counts as absent: with Update = 5 in the script, the result is
  // empty and the event is skipped.
  if (value.Type() != LUA_TFUNCTION) return {};
  return LuaFunction(std::move(value));
}

void LuaBehaviour::CacheMessageCallback() {
  awake_ = Lookup("Awake");
  onDestroy_ = Lookup("OnDestroy");
  // A group whose flag is off keeps its fields as they were; they are not cleared here.
  if (baseMessage) {
    onEnable_ = Lookup("OnEnable");
    onDisable_ = Lookup("OnDisable");
    start_ = Lookup("Start");
    update_ = Lookup("Update");
    lateUpdate_ = Lookup("LateUpdate");
    fixedUpdate_ = Lookup("FixedUpdate");
    onBecameInvisible_ = Lookup("OnBecameInvisible");
    onBecameVisible_ = Lookup("OnBecameVisible");
  }
  if (physicsMessage) {
    onCollisionEnter_ = Lookup("OnCollisionEnter");
    onCollisionExit_ = Lookup("OnCollisionExit");
    onCollisionStay_ = Lookup("OnCollisionStay");
    onCollisionEnter2D_ = Lookup("OnCollisionEnter2D");
    onCollisionExit2D_ = Lookup("OnCollisionExit2D");
    onCollisionStay2D_ = Lookup("OnCollisionStay2D");
    onTriggerEnter_ = Lookup("OnTriggerEnter");
    onTriggerExit_ = Lookup("OnTriggerExit");
    onTriggerStay_ = Lookup("OnTriggerStay");
    onTriggerEnter2D_ = Lookup("OnTriggerEnter2D");
    onTriggerExit2D_ = Lookup("OnTriggerExit2D");
    onTriggerStay2D_ = Lookup("OnTriggerStay2D");
  }
  if (mouseMessage) {
    onMouseDown_ = Lookup("OnMouseDown");
    onMouseDrag_ = Lookup("OnMouseDrag");
    onMouseEnter_ = Lookup("OnMouseEnter");
    onMouseExit_ = Lookup("OnMouseExit");
    onMouseOver_ = Lookup("OnMouseOver");
    onMouseUp_ = Lookup("OnMouseUp");
    onMouseUpAsButton_ = Lookup("OnMouseUpAsButton");
  }
  if (applicationMessage) {
    onApplicationFocus_ = Lookup("OnApplicationFocus");
    onApplicationPause_ = Lookup("OnApplicationPause");
    onApplicationQuit_ = Lookup("OnApplicationQuit");
  }
  MatchFramePasses();
}

void LuaBehaviour::ClearCallbacks() {
  // Every function field of this class belongs in this list; one left out would still hold its Lua
  // function after OnDestroy.
  for (LuaFunction* f :
       {&awake_, &onDestroy_, &onEnable_, &onDisable_, &start_, &update_, &lateUpdate_, &fixedUpdate_,
        &onBecameInvisible_, &onBecameVisible_, &onCollisionEnter_, &onCollisionExit_, &onCollisionStay_,
        &onCollisionEnter2D_, &onCollisionExit2D_, &onCollisionStay2D_, &onTriggerEnter_, &onTriggerExit_,
        &onTriggerStay_, &onTriggerEnter2D_, &onTriggerExit2D_, &onTriggerStay2D_, &onMouseDown_, &onMouseDrag_,
        &onMouseEnter_, &onMouseExit_, &onMouseOver_, &onMouseUp_, &onMouseUpAsButton_, &onApplicationFocus_,
        &onApplicationPause_, &onApplicationQuit_})
    f->Reset();
}

void LuaBehaviour::OnDestroy() {
  // The references go whatever the script's "OnDestroy" does.
  struct Release {
    LuaBehaviour* self;
    ~Release() {
      self->ClearCallbacks();
      self->scriptEnv.Reset();
      self->injections.clear();
    }
  } release{this};
  if (onDestroy_) {
    // The local copy keeps the running function referenced even if the script triggers a new
    // lookup that replaces onDestroy_.
    LuaFunction onDestroy = onDestroy_;
    onDestroy.Call();
  }
}

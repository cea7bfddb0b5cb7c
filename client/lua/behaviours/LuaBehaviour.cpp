/*
 * Runs a Lua script in an environment of its own and keeps references to the functions it defines.
 * Creation fills the environment, executes the script's text, then walks one table of names to
 * cache the functions and finally calls the script's "Awake". The same table drives the release at
 * destruction, so a lookup and its cleanup cannot drift apart. Subclasses deliver the cached
 * functions and override the choice of frame passes.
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
  // Runs on each way out of creation, early returns and exceptions included. As it works from a
  // destructor, an exception escaping MatchFramePasses during it would end the process.
  struct Done {
    LuaBehaviour* self;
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
    // The fallback serves reads only: a global the script assigns lands in scriptEnv, not in the
    // shared globals.
    LuaTable meta = env.NewTable();
    meta.RawSet("__index", env.Global());
    scriptEnv.SetMetatable(meta);
  }
  // Names are set before the script runs, so its top-level code can use them. On a clash the later
  // write wins: a text replaces an object of the same name.
  scriptEnv.RawSet("self", static_cast<engine::Component*>(this));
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
    // loadLuaFile overwrites its argument with a location, so a copy goes in and luaFile stays a
    // module name.
    std::string location = luaFile;
    std::optional<std::string> bytes = LuaVM::loadLuaFile(location, true);
    // Only failed decryption arrives here; a script found nowhere throws instead.
    if (!bytes) {
      engine::Log::Error("加载lua文件失败,{0}, {1}", luaFile, location);
      return;
    }
    env.Load(*bytes, luaFile, scriptEnv).Call();
  }

  // Must follow the run of the script, which is what defines the functions to look up.
  CacheMessageCallback();
  if (awake_) awake_.Call();
}

void LuaBehaviour::MatchFramePasses() {
  SkipFixedUpdate();
  SkipUpdate();
  SkipLateUpdate();
}

LuaFunction LuaBehaviour::Lookup(const char* name) const {
  // Without this check, a behaviour whose creation stopped at the empty luaFile would index a
  // missing table.
  if (scriptEnv.IsNil()) return {};
  LuaRef value = scriptEnv.Get<LuaRef>(name);
  if (value.Type() != LUA_TFUNCTION) return {};
  return LuaFunction(std::move(value));
}

std::span<const LuaBehaviour::Message> LuaBehaviour::Messages() {
  using B = LuaBehaviour;
  static constexpr Message kMessages[] = {
      {nullptr, "Awake", &B::awake_},
      {nullptr, "OnDestroy", &B::onDestroy_},
      {&B::baseMessage, "OnEnable", &B::onEnable_},
      {&B::baseMessage, "OnDisable", &B::onDisable_},
      {&B::baseMessage, "Start", &B::start_},
      {&B::baseMessage, "Update", &B::update_},
      {&B::baseMessage, "LateUpdate", &B::lateUpdate_},
      {&B::baseMessage, "FixedUpdate", &B::fixedUpdate_},
      {&B::baseMessage, "OnBecameInvisible", &B::onBecameInvisible_},
      {&B::baseMessage, "OnBecameVisible", &B::onBecameVisible_},
      {&B::physicsMessage, "OnCollisionEnter", &B::onCollisionEnter_},
      {&B::physicsMessage, "OnCollisionExit", &B::onCollisionExit_},
      {&B::physicsMessage, "OnCollisionStay", &B::onCollisionStay_},
      {&B::physicsMessage, "OnCollisionEnter2D", &B::onCollisionEnter2D_},
      {&B::physicsMessage, "OnCollisionExit2D", &B::onCollisionExit2D_},
      {&B::physicsMessage, "OnCollisionStay2D", &B::onCollisionStay2D_},
      {&B::physicsMessage, "OnTriggerEnter", &B::onTriggerEnter_},
      {&B::physicsMessage, "OnTriggerExit", &B::onTriggerExit_},
      {&B::physicsMessage, "OnTriggerStay", &B::onTriggerStay_},
      {&B::physicsMessage, "OnTriggerEnter2D", &B::onTriggerEnter2D_},
      {&B::physicsMessage, "OnTriggerExit2D", &B::onTriggerExit2D_},
      {&B::physicsMessage, "OnTriggerStay2D", &B::onTriggerStay2D_},
      {&B::mouseMessage, "OnMouseDown", &B::onMouseDown_},
      {&B::mouseMessage, "OnMouseDrag", &B::onMouseDrag_},
      {&B::mouseMessage, "OnMouseEnter", &B::onMouseEnter_},
      {&B::mouseMessage, "OnMouseExit", &B::onMouseExit_},
      {&B::mouseMessage, "OnMouseOver", &B::onMouseOver_},
      {&B::mouseMessage, "OnMouseUp", &B::onMouseUp_},
      {&B::mouseMessage, "OnMouseUpAsButton", &B::onMouseUpAsButton_},
      {&B::applicationMessage, "OnApplicationFocus", &B::onApplicationFocus_},
      {&B::applicationMessage, "OnApplicationPause", &B::onApplicationPause_},
      {&B::applicationMessage, "OnApplicationQuit", &B::onApplicationQuit_},
  };
  return kMessages;
}

void LuaBehaviour::CacheMessageCallback() {
  // With only mouseMessage set, 9 names are looked up: the 2 without a flag and the 7 pointer
  // functions. A function the script has removed empties its slot.
  for (const Message& m : Messages())
    if (!m.flag || this->*m.flag) this->*m.slot = Lookup(m.name);
  MatchFramePasses();
}

void LuaBehaviour::ClearCallbacks() {
  // Ignores the flags, since one may have been switched off after its slots were filled.
  for (const Message& m : Messages()) (this->*m.slot).Reset();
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
    // The local reference keeps the function alive if the script refreshes or clears the slot
    // during the call.
    LuaFunction onDestroy = onDestroy_;
    onDestroy.Call();
  }
}

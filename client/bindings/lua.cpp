// LuaVM (the environment, the loader, the cache, the streaming fetch) and the Lua behaviours with
// their injections. A behaviour's settings are fields; its cached functions stay on the C++ side.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "lua/LuaVM.h"
#include "lua/behaviours/Game.h"
#include "lua/behaviours/Injection.h"
#include "lua/behaviours/InjectionParam.h"
#include "lua/behaviours/LuaApplicationBehaviour.h"
#include "lua/behaviours/LuaBaseBehaviour.h"
#include "lua/behaviours/LuaBehaviour.h"
#include "lua/behaviours/LuaCallback.h"
#include "lua/behaviours/LuaDynamicBehaviour.h"
#include "lua/behaviours/LuaLocalizationBehaviour.h"
#include "lua/behaviours/LuaMouseBehaviour.h"
#include "lua/behaviours/LuaPhysicsBehaviour.h"

namespace bindings {

using engine::lua::Named;

namespace {
// An asynchronous step handed to a script: it runs once, as a coroutine of the component the
// script names, which resumes it every frame and stops it when destroyed.
class AsyncStep {
 public:
  explicit AsyncStep(engine::Coroutine step) : step_(std::move(step)) {}
  void Run(engine::Component& owner) {
    if (!step_) throw std::runtime_error("the step has already been run");
    handle_ = owner.StartCoroutine(std::move(*step_));
    step_.reset();
  }
  bool started() const { return !step_; }
  bool running() const { return handle_.running(); }

 private:
  std::optional<engine::Coroutine> step_;
  engine::CoroutineHandle handle_;
};
}  // namespace

void BindLua(engine::lua::LuaEnv& env) {
  using engine::lua::LuaTable;
  env.Class<LuaVM>("LuaVM")
      .Doc("The Lua environment and its script loader")
      .Base<engine::Component>()
      .StaticProperty("luaEnv", [] { return LuaVM::luaEnv().Global(); })
      .StaticProperty("loadedLuaFile", [] { return LuaVM::loadedLuaFile(); })
      // bytes (nil when they do not decrypt), resolved location
      .Static("loadLuaFile", [](std::string filepath, bool needCache) {
        std::optional<std::string> bytes = LuaVM::loadLuaFile(filepath, needCache);
        return std::make_tuple(bytes, filepath);
      }, {"filepath", "needCache"})
      .Doc("Loads a script by module name (\"ui.main\"); with needCache it is kept for the next load")
      .Static("PreLoadLuaFile", [](std::optional<std::vector<std::string>> filepath, std::function<void()> onComplete,
                                   std::function<void(float)> onProgress) {
        LuaVM::PreLoadLuaFile(filepath ? &*filepath : nullptr, onComplete, onProgress);
      }, {"filepath", "onComplete()", "onProgress(progress)"})
      .Doc("Loads every listed script into the cache, reporting i/n after each, then calls onComplete")
      // LuaVM.Get(needCache, path, env) returns the streaming fetch as a step not yet started
      // (step:Run(component) runs it, once per frame, on that component); vm:Get(needCache,
      // path, env) starts it at once as a coroutine of this LuaVM component.
      .Static("Get",
              Named([](bool needCache, const std::string& relativePath, LuaTable scriptEnv) {
                return std::make_shared<AsyncStep>(LuaVM::Get(needCache, relativePath, std::move(scriptEnv)));
              }, {"needCache", "relativePath", "scriptEnv"}),
              Named([](LuaVM& vm, bool needCache, const std::string& relativePath, LuaTable scriptEnv) {
                vm.StartCoroutine(LuaVM::Get(needCache, relativePath, std::move(scriptEnv)));
              }, {"vm", "needCache", "relativePath", "scriptEnv"}))
      .Doc("The streaming fetch of a script as a step: LuaVM.Get gives it not yet started, vm:Get runs it at once");
  env.Class<AsyncStep>("LuaVM.AsyncStep")
      .Method("Run", &AsyncStep::Run, {"owner"})
      .Property("running", &AsyncStep::running)
      .Property("started", &AsyncStep::started);

  env.Class<Injection>("Injection")
      .Doc("A scene object injected into a Lua behaviour's environment under a name")
      .Constructor<>()
      .Field("name", &Injection::name)
      .Field("value", &Injection::value);
  env.Class<InjectionParam>("InjectionParam")
      .Doc("A text injected into a Lua behaviour's environment under a name")
      .Constructor<>()
      .Field("name", &InjectionParam::name)
      .Field("value", &InjectionParam::value);
  env.Class<LuaCallback>("LuaCallback")
      .Doc("A Lua function with the table it is called on")
      .Constructor<LuaTable, engine::lua::LuaFunction>({"luaTab", "luaFunc: fun(self: table, ...)"})
      .Field("luaTab", &LuaCallback::luaTab)
      .Field("luaFunc", &LuaCallback::luaFunc);

  engine::lua::BindFields<LuaBehaviour>(env.Class<LuaBehaviour>("LuaBehaviour")
      .Doc("A component running a Lua script on a scene object (self, injections, Awake, Update, ...)").Base<engine::Component>())
      .Field("injections", &LuaBehaviour::injections)
      .Field("injectionsParams", &LuaBehaviour::injectionsParams)
      .ReadOnlyField("scriptEnv", &LuaBehaviour::scriptEnv)
      .Method("CacheMessageCallback", &LuaBehaviour::CacheMessageCallback);
  env.Class<LuaBaseBehaviour>("LuaBaseBehaviour")
      .Doc("A Lua behaviour that gets the frame, enable and visibility functions (Start, Update, OnEnable, ...)").Base<LuaBehaviour>();
  env.Class<LuaMouseBehaviour>("LuaMouseBehaviour")
      .Doc("A Lua behaviour that also gets the pointer events on its collider (OnMouseDown, ...)").Base<LuaBaseBehaviour>();
  env.Class<LuaPhysicsBehaviour>("LuaPhysicsBehaviour")
      .Doc("A Lua behaviour that also gets its object's collisions and triggers").Base<LuaBaseBehaviour>();
  env.Class<LuaApplicationBehaviour>("LuaApplicationBehaviour")
      .Doc("A Lua behaviour that also gets OnApplicationFocus, OnApplicationPause and OnApplicationQuit").Base<LuaBaseBehaviour>();
  env.Class<Game>("Game")
      .Doc("The game object's behaviour: runs the game's main script")
      .Base<LuaApplicationBehaviour>()
      .StaticProperty("OnCameraUpdate", [] { return Game::OnCameraUpdate(); },
                      [](std::function<void()> hook) { Game::OnCameraUpdate() = std::move(hook); });
  env.Class<LuaLocalizationBehaviour>("LuaLocalizationBehaviour")
      .Doc("A Lua behaviour for localised texts: OnEnable and OnDisable only")
      .Base<LuaBehaviour>()
      .Method("Reset", &LuaLocalizationBehaviour::Reset);
  env.Class<LuaDynamicBehaviour>("LuaDynamicBehaviour")
      .Doc("Lua callbacks registered by key at run time (trigger and visibility events)")
      .Base<engine::Component>()
      .Method("Register", &LuaDynamicBehaviour::Register, {"key", "luaTab", "luaFunc: fun(self: table, ...)"})
      .Method("UnRegister", &LuaDynamicBehaviour::UnRegister, {"key"})
      .Method("IsRegistered", &LuaDynamicBehaviour::IsRegistered, {"key"})
      .Method("OnBecameVisible", &LuaDynamicBehaviour::OnBecameVisible)
      .Method("OnBecameInvisible", &LuaDynamicBehaviour::OnBecameInvisible);
}

}  // namespace bindings

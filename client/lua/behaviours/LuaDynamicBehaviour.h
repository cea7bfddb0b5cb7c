// A component holding Lua callbacks that scripts register under keys at run time. Subclasses call
// them by key (Call); the component itself forwards its 3D trigger events ("OnTriggerEnter",
// "OnTriggerStay", "OnTriggerExit": the entry's table and the other collider) and its visibility
// ("OnBecameVisible", "OnBecameInvisible": the entry's table alone) to the entries under those
// names. Missing entries are skipped.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/lua/LuaRef.h"
#include "engine/world/WorldEvents.h"
#include "lua/behaviours/LuaCallback.h"

class LuaDynamicBehaviour : public engine::Component, public engine::ITriggerHandler, public engine::IVisibilityHandler {
  QM_COMPONENT(LuaDynamicBehaviour)

 public:
  // Adds the pair under key. An absent table or function logs "传入参数为空" and adds nothing; a key
  // already present throws std::invalid_argument.
  void Register(const std::string& key, engine::lua::LuaTable luaTab, engine::lua::LuaFunction luaFunc);
  void UnRegister(const std::string& key);
  bool IsRegistered(const std::string& key) const { return registry_.count(key) != 0; }

  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerStay(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
  // Public so that another component can forward a different object's visibility here.
  void OnBecameVisible() override;
  void OnBecameInvisible() override;

 protected:
  // Calls the entry under funcName (if any) with its table and `names` (a Lua sequence). An error
  // is logged as "<error>,<funcName>" and thrown again.
  void Call(const std::string& funcName, const std::vector<engine::lua::LuaRef>& names);
  void OnDestroy() override;

 private:
  template <class... A>
  void CallEntry(const char* key, A&&... args);

  std::map<std::string, LuaCallback, std::less<>> registry_;
};

/*
 * Keeps a map from string keys to pairs of table and function, and calls an entry with its table
 * as the first argument. Register fills the map; Call and the engine events look entries up by
 * key, and a missing key does nothing. Destruction empties the map.
 */
#include "lua/behaviours/LuaDynamicBehaviour.h"

#include <stdexcept>

#include "engine/app/Log.h"
#include "engine/lua/LuaError.h"
#include "engine/world/Collider.h"

void LuaDynamicBehaviour::Register(const std::string& key, engine::lua::LuaTable luaTab,
                                   engine::lua::LuaFunction luaFunc) {
  if (luaTab.IsNil() || luaFunc.IsNil()) {
    engine::Log::Error("传入参数为空");
    return;
  }
  // Replacing a callback therefore takes an UnRegister first.
  if (registry_.count(key)) throw std::invalid_argument("An item with the same key has already been added. Key: " + key);
  registry_.emplace(key, LuaCallback(std::move(luaTab), std::move(luaFunc)));
}

void LuaDynamicBehaviour::UnRegister(const std::string& key) { registry_.erase(key); }

void LuaDynamicBehaviour::Call(const std::string& funcName, const std::vector<engine::lua::LuaRef>& names) {
  auto it = registry_.find(funcName);
  if (it == registry_.end()) return;
  const LuaCallback entry = it->second;  // the call may unregister it
  try {
    entry.luaFunc.Call(entry.luaTab, names);
  } catch (const std::exception& e) {
    engine::Log::Error("{0},{1}", e.what(), funcName);
    throw;
  }
}

// Unlike Call, this passes its arguments one by one instead of as a sequence, and lets errors
// through without logging them.
template <class... A>
void LuaDynamicBehaviour::CallEntry(const char* key, A&&... args) {
  auto it = registry_.find(key);
  if (it == registry_.end()) return;
  // Copied as in Call: erasing the entry during the call would destroy the pair in use.
  const LuaCallback entry = it->second;
  entry.luaFunc.Call(entry.luaTab, std::forward<A>(args)...);
}

void LuaDynamicBehaviour::OnTriggerEnter(engine::Collider& other) { CallEntry("OnTriggerEnter", &other); }
void LuaDynamicBehaviour::OnTriggerStay(engine::Collider& other) { CallEntry("OnTriggerStay", &other); }
void LuaDynamicBehaviour::OnTriggerExit(engine::Collider& other) { CallEntry("OnTriggerExit", &other); }
void LuaDynamicBehaviour::OnBecameVisible() { CallEntry("OnBecameVisible"); }
void LuaDynamicBehaviour::OnBecameInvisible() { CallEntry("OnBecameInvisible"); }

void LuaDynamicBehaviour::OnDestroy() { registry_.clear(); }

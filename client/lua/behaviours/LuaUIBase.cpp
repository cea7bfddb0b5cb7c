/*
 * Turns panel notifications into calls of Lua functions. CacheMessageCallback fills one member per
 * function; before it has run, and again after OnDestroy, a notification finds nothing to call and
 * returns. Arguments held in std::any go through ToLua just before the call, so nothing is
 * converted for a function the script lacks.
 */
#include "lua/behaviours/LuaUIBase.h"

#include <cstdint>

#include "engine/core/SceneObject.h"
#include "engine/lua/LuaRef.h"
#include "lua/LuaVM.h"

using engine::lua::LuaFunction;
using engine::lua::LuaRef;

namespace {

// The reference is taken while the value is still on the Lua stack, and only then is the value
// popped, so the stack ends at the height it began with.
template <class T>
LuaRef Make(const T& value) {
  lua_State* L = LuaVM::luaEnv().State();
  engine::lua::Stack<T>::Push(L, value);
  LuaRef ref(L, -1);
  lua_pop(L, 1);
  return ref;
}

}  // namespace

// std::any_cast matches the exact stored type and does not convert, so each supported type needs
// its own line: an unsigned int holding 5 falls through to nil, while an int 5 becomes the 64-bit
// integer 5.
LuaRef LuaUIBase::ToLua(const std::any& value) {
  if (!value.has_value()) return {};
  if (const auto* v = std::any_cast<LuaRef>(&value)) return *v;
  if (const auto* v = std::any_cast<engine::lua::LuaTable>(&value)) return *v;
  if (const auto* v = std::any_cast<std::string>(&value)) return Make(*v);
  // A string literal stored in std::any arrives as const char*, not std::string. A null pointer
  // becomes the empty text, since building a std::string from null is undefined.
  if (const auto* v = std::any_cast<const char*>(&value)) return Make(std::string(*v ? *v : ""));
  if (const auto* v = std::any_cast<bool>(&value)) return Make(*v);
  if (const auto* v = std::any_cast<int>(&value)) return Make(static_cast<int64_t>(*v));
  if (const auto* v = std::any_cast<int64_t>(&value)) return Make(*v);
  if (const auto* v = std::any_cast<float>(&value)) return Make(static_cast<double>(*v));
  if (const auto* v = std::any_cast<double>(&value)) return Make(*v);
  if (const auto* v = std::any_cast<UIType>(&value)) return Make(static_cast<int64_t>(*v));
  if (const auto* v = std::any_cast<engine::SceneObject*>(&value)) return Make(*v);
  return {};
}

void LuaUIBase::CacheMessageCallback() {
  LuaBaseBehaviour::CacheMessageCallback();
  onOpen_ = Lookup("OnOpen");
  onBecomeTopUI_ = Lookup("OnBecomeTopUI");
  onBecomeSecondaryUI_ = Lookup("OnBecomeSecondaryUI");
  onMessage_ = Lookup("OnMessage");
  onAfterPlayOpenAnimation_ = Lookup("OnAfterPlayOpenAnimation");
  onBeforePlayCloseAnimation_ = Lookup("OnBeforePlayCloseAnimation");
  onClose_ = Lookup("OnClose");
}

void LuaUIBase::ClearPanelCallbacks() {
  // The list holds addresses, so Reset acts on the members themselves and not on copies.
  for (LuaFunction* f : {&onOpen_, &onBecomeTopUI_, &onBecomeSecondaryUI_, &onMessage_, &onAfterPlayOpenAnimation_,
                         &onBeforePlayCloseAnimation_, &onClose_})
    f->Reset();
}

void LuaUIBase::OnDestroy() {
  ClearPanelCallbacks();
  LuaBaseBehaviour::OnDestroy();
}

// Each call works on a copy, so a script that closes its own panel from inside a notification
// does not pull the function out from under the running call.
void LuaUIBase::OnOpen(const std::any& param) {
  if (LuaFunction f = onOpen_) f.Call(ToLua(param));
}

void LuaUIBase::OnBecomeTopUI(const std::any& param) {
  if (LuaFunction f = onBecomeTopUI_) f.Call(ToLua(param));
}

void LuaUIBase::OnBecomeSecondaryUI(const std::any& param, const std::string& topUIName) {
  if (LuaFunction f = onBecomeSecondaryUI_) f.Call(ToLua(param), topUIName);
}

void LuaUIBase::OnMessage(const std::string& msgName, const std::any& msgData) {
  if (LuaFunction f = onMessage_) f.Call(msgName, ToLua(msgData));
}

void LuaUIBase::OnAfterPlayOpenAnimation() {
  if (LuaFunction f = onAfterPlayOpenAnimation_) f.Call();
}

void LuaUIBase::OnBeforePlayCloseAnimation() {
  if (LuaFunction f = onBeforePlayCloseAnimation_) f.Call();
}

void LuaUIBase::OnClose() {
  if (LuaFunction f = onClose_) f.Call();
}

// Timer: timeouts and intervals with Lua callbacks. A callback gets the userData given when the
// timer was set (any Lua value).
#include <any>
#include <memory>

#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "timer/Timer.h"

namespace bindings {
namespace {

using engine::lua::LuaFunction;
using engine::lua::LuaRef;

// Scripts keep their data in the item as a Lua value.
LuaRef UserData(const std::any& data) {
  // The pointer form of any_cast gives null instead of throwing when the any is empty or holds
  // another type. Data that host code stored as a plain C++ value therefore comes back as the
  // empty LuaRef below.
  if (const auto* ref = std::any_cast<LuaRef>(&data)) return *ref;
  return {};
}

// The item's callback made from a Lua function (empty for nil).
struct ScriptCallback {
  // Held by value, so the item's callback carries its own handle to the Lua function.
  LuaFunction fn;
  // Timer callbacks receive a std::any, so the stored value is turned back into a Lua value at
  // each call.
  void operator()(const std::any& data) const { fn.Call(UserData(data)); }
};

// Wraps the function in a named struct rather than a lambda, because the onTimer getter in
// BindTimer has to name the type to get the function back out.
Timer::Callback FromLua(LuaFunction fn) {
  // Nil becomes an empty callback. A wrapper around nil would look like a set callback to code
  // that tests for one.
  if (fn.IsNil()) return nullptr;
  return ScriptCallback{std::move(fn)};
}

}  // namespace

void BindTimer(engine::lua::LuaEnv& env) {
  using Item = Timer::TimerItem;
  env.Class<Timer>("Timer")
      .Doc("Timeouts and intervals driven by the frame, in game time (scaled, pausable) or real time")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return Timer::Instance(); })
      .StaticProperty("TimerId", [] { return Timer::TimerId(); })
      .Method("SetTimeout", [](Timer& t, LuaFunction cb, float delay, LuaRef userData, bool ignoreTimeScale) {
        // userData is wrapped even when it is nil, so the any then holds a nil LuaRef. UserData
        // hands that back unchanged.
        return t.SetTimeout(FromLua(std::move(cb)), delay, std::any(std::move(userData)), ignoreTimeScale);
      }, {"cb: fun(userData: any)", "delay", "userData", "ignoreTimeScale"})
      .Doc("Calls cb once, delay seconds from now; gives the timer's id")
      .Method("SetInterval",
              [](Timer& t, LuaFunction cb, float interval, int32_t times, LuaRef userData, bool ignoreTimeScale) {
                // The count stands between interval and userData: SetInterval(cb, 0.5, 3, data,
                // true) asks for three calls half a second apart, with data passed to each and the
                // time scale ignored.
                return t.SetInterval(FromLua(std::move(cb)), interval, times, std::any(std::move(userData)),
                                     ignoreTimeScale);
              }, {"cb: fun(userData: any)", "interval", "times", "userData", "ignoreTimeScale"})
      .Doc("Calls cb every interval seconds, times times (0 or less: until cleared); gives the timer's id")
      .Method("ClearTimer", &Timer::ClearTimer, {"id"})
      .Doc("Removes the timer with this id at the next per-frame update")
      .Method("AddTimer", &Timer::AddTimer, {"item"})
      .Doc("Schedules an item from now under a new id, which it gives")
      .Method("ExecOnTimer", &Timer::ExecOnTimer, {"item"})
      .Property("addedTimerItems", &Timer::addedTimerItems)
      .Property("timerItems", &Timer::timerItems);
  // Scripts can build an item themselves, fill in its fields and pass it to AddTimer, which
  // assigns the id.
  env.Class<Item>("Timer.TimerItem")
      .Doc("One timer: its delay, interval, count and callback")
      .Constructor<>()
      .Field("delay", &Item::delay)
      .Field("interval", &Item::interval)
      .Field("times", &Item::times)
      .Field("ignoreTimeScale", &Item::ignoreTimeScale)
      .Field("id", &Item::id)
      .Field("initTime", &Item::initTime)
      .Field("lastExecTime", &Item::lastExecTime)
      .Field("execTimes", &Item::execTimes)
      .Property("userData", [](const Item& i) { return UserData(i.userData); },
                [](Item& i, LuaRef v) { i.userData = std::move(v); })
      .Property("onTimer",
                [](const Item& i) -> LuaRef {
                  // target matches the exact stored type, so it finds functions that came through
                  // FromLua and gives null for an empty callback or one set by host code.
                  if (const auto* cb = i.onTimer.target<ScriptCallback>()) return cb->fn;
                  return {};
                },
                [](Item& i, LuaFunction fn) { i.onTimer = FromLua(std::move(fn)); })
      .Type("(fun(userData: any))?")
      .Method("CurTime", &Item::CurTime)
      .Method("IsStarted", &Item::IsStarted)
      .Doc("It fired at least once")
      .Method("CanStart", &Item::CanStart)
      .Doc("Its delay has passed")
      .Method("CanExec", &Item::CanExec)
      .Doc("Its interval has passed since it last fired")
      .Method("IsEnded", &Item::IsEnded)
      .Doc("It fired its times times (never, for times 0 or less)");
}

}  // namespace bindings

#include "timer/Timer.h"

#include <new>
#include <stdexcept>
#include <string>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/lua/LuaError.h"

namespace {
struct TimerIds {
  int64_t next = 1;
};
}  // namespace

int64_t& Timer::TimerId() { return engine::Player::Current().state().Get<TimerIds>().next; }

float Timer::TimerItem::CurTime() const {
  auto& time = engine::Player::Current().time();
  return static_cast<float>(ignoreTimeScale ? time.realtimeSinceStartup() : time.time());
}

int64_t Timer::SetTimeout(Callback cb, float delay, std::any userData, bool ignoreTimeScale) {
  auto item = std::make_shared<TimerItem>();
  item->onTimer = std::move(cb);
  item->delay = delay;
  item->interval = 0.0f;
  item->times = 1;
  item->userData = std::move(userData);
  item->ignoreTimeScale = ignoreTimeScale;
  return AddTimer(std::move(item));
}

int64_t Timer::SetInterval(Callback cb, float interval, int32_t times, std::any userData, bool ignoreTimeScale) {
  auto item = std::make_shared<TimerItem>();
  item->onTimer = std::move(cb);
  item->delay = 0.0f;
  item->interval = interval;
  item->times = times;
  item->userData = std::move(userData);
  item->ignoreTimeScale = ignoreTimeScale;
  return AddTimer(std::move(item));
}

void Timer::ClearTimer(int64_t id) { _needRemovedTimer.push_back(id); }

int64_t Timer::AddTimer(std::shared_ptr<TimerItem> item) {
  if (!item) {
    // Nothing to schedule: no id is spent, and 0 is never a timer's id.
    engine::Log::Error("timerItem is null.");
    return 0;
  }
  int64_t& next = TimerId();
  item->id = next++;
  item->initTime = item->CurTime();
  item->lastExecTime = -1.0f;
  item->execTimes = 0;
  const int64_t id = item->id;
  _addedTimerItems.push_back(std::move(item));
  return id;
}

namespace {

// The failure of a callback, logged once: its message on the line the client defines, a Lua
// traceback on its own line after it. Logging itself may fail when memory is short; the
// firing still counts.
void LogFailure(std::string_view message, std::string_view traceback) noexcept {
  try {
    engine::Log::Error("执行Timer回调失败：{0}", std::string(message));
    if (!traceback.empty()) engine::Log::Error(std::string(traceback));
  } catch (...) {
  }
}

}  // namespace

void Timer::ExecOnTimer(TimerItem& item) {
  // The firing counts whatever the callback does, also when its error cannot even be logged:
  // a failing timer keeps its schedule instead of running again every frame.
  struct Fired {
    TimerItem& item;
    ~Fired() {
      item.lastExecTime = item.CurTime();
      item.execTimes += 1;
    }
  } fired{item};
  try {
    if (!item.onTimer) throw std::runtime_error("the timer has no callback");
    item.onTimer(item.userData);
  } catch (const std::bad_alloc&) {
    LogFailure("not enough memory", {});
  } catch (const std::exception& e) {
    LogFailure(engine::lua::ErrorMessage(e), engine::lua::ErrorTraceback(e));
  } catch (...) {
    LogFailure("unknown error", {});
  }
}

void Timer::Update() {
  // A clear request also cancels a timer created since the last update and not yet active.
  for (int64_t id : _needRemovedTimer) {
    if (_timerItems.erase(id) == 0) {
      std::erase_if(_addedTimerItems, [id](const std::shared_ptr<TimerItem>& t) { return t->id == id; });
    }
  }
  _needRemovedTimer.clear();

  // Swap out first: callbacks of this pass may create timers, which wait for the next update.
  std::vector<std::shared_ptr<TimerItem>> added;
  added.swap(_addedTimerItems);
  for (auto& item : added) _timerItems[item->id] = std::move(item);

  for (auto& [id, item] : _timerItems) {
    const bool due = item->IsStarted() ? item->CanExec() : item->CanStart();
    if (due) ExecOnTimer(*item);
    if (item->IsEnded()) _needRemovedTimer.push_back(id);
  }
}

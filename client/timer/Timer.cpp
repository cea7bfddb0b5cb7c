#include "timer/Timer.h"

#include <stdexcept>

#include "engine/app/Log.h"
#include "engine/core/Player.h"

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
  int64_t& next = TimerId();
  item->id = next++;
  item->initTime = item->CurTime();
  item->lastExecTime = -1.0f;
  item->execTimes = 0;
  const int64_t id = item->id;
  _addedTimerItems.push_back(std::move(item));
  return id;
}

void Timer::ExecOnTimer(TimerItem& item) {
  try {
    if (!item.onTimer) throw std::runtime_error("the timer has no callback");
    item.onTimer(item.userData);
  } catch (const std::exception& e) {
    engine::Log::Error("执行Timer回调失败：{0}", e.what());
  } catch (...) {
    engine::Log::Error("执行Timer回调失败：{0}", "unknown error");
  }
  item.lastExecTime = item.CurTime();
  item.execTimes += 1;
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

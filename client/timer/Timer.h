// Frame-driven timeouts and intervals, in game time (scaled, pausable) or real time. Callbacks
// run on the main thread from the per-frame update; timers are identified by 64-bit ids that
// never repeat within a run.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Singleton.h"

class Timer : public Singleton<Timer> {
  QM_COMPONENT(Timer)

 public:
  using Callback = std::function<void(const std::any&)>;

  class TimerItem {
   public:
    float delay = 0.0f;
    float interval = 0.0f;
    int32_t times = 1;
    bool ignoreTimeScale = false;
    std::any userData;
    Callback onTimer;
    int64_t id = 0;
    float initTime = 0.0f;
    float lastExecTime = -1.0f;
    int32_t execTimes = 0;

    // The item's clock: real time since start-up when ignoreTimeScale, else game time.
    float CurTime() const;
    // Started once it has fired at least once, also when that firing happened at clock 0 (so it
    // then waits its interval instead of firing every frame while the clock reads 0).
    bool IsStarted() const { return execTimes > 0; }
    bool CanStart() const { return delay <= CurTime() - initTime; }
    bool CanExec() const { return interval <= CurTime() - lastExecTime; }
    bool IsEnded() const { return times > 0 && execTimes >= times; }
  };

  // The next id to hand out (from 1, for the life of the process).
  static int64_t& TimerId();

  int64_t SetTimeout(Callback cb, float delay, std::any userData = {}, bool ignoreTimeScale = false);
  int64_t SetInterval(Callback cb, float interval, int32_t times, std::any userData = {},
                      bool ignoreTimeScale = false);
  // Takes effect at the next per-frame update.
  void ClearTimer(int64_t id);
  int64_t AddTimer(std::shared_ptr<TimerItem> item);
  void ExecOnTimer(TimerItem& item);

  // Inspection (scripts and tests).
  const std::vector<std::shared_ptr<TimerItem>>& addedTimerItems() const { return _addedTimerItems; }
  const std::map<int64_t, std::shared_ptr<TimerItem>>& timerItems() const { return _timerItems; }

  void Update() override;

 private:
  std::vector<std::shared_ptr<TimerItem>> _addedTimerItems;
  std::map<int64_t, std::shared_ptr<TimerItem>> _timerItems;
  std::vector<int64_t> _needRemovedTimer;
};

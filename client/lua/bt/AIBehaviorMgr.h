// The link between behaviour-tree Lua actions and the game's Lua pool: Init() takes the global
// table "AIBehaviorPool" and every node step is forwarded to it unchanged, called as a method
// (pool:OnAwake(act, id, luaFilePath, param), pool:OnStart(id), pool:OnUpdate(id), pool:OnEnd(id)).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lua/bt/IAIAction.h"

class AIBehaviorMgr : public std::enable_shared_from_this<AIBehaviorMgr> {
 public:
  // Created on first use, one per process (player).
  static AIBehaviorMgr& Instance();

  void Init();

  // Each raises std::logic_error before Init, or when there was no pool table at Init.
  void OnAwake(LuaBTreeActions* act, int64_t id, const std::string& luaFilePath, const std::optional<AIParam>& param);
  void OnStart(int64_t id);
  engine::bt::TaskStatus OnUpdate(int64_t id);
  void OnEnd(int64_t id);

  IAIAction* pool() const { return pool_.get(); }

 private:
  IAIAction& Pool();
  bool inited_ = false;
  std::shared_ptr<IAIAction> pool_;
};

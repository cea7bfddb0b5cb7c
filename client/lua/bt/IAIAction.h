// What the behaviour-tree Lua actions talk to: the Lua pool that keeps one script instance per
// node id (the global table "AIBehaviorPool", see AIBehaviorMgr).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bt/Task.h"

class LuaBTreeActions;

// A node's parameters in list order: key and the value it had at the node's first start.
using AIParam = std::vector<std::pair<std::string, engine::bt::SharedVariable::Value>>;

class IAIAction {
 public:
  virtual ~IAIAction() = default;
  // `param` is absent for a node without parameters.
  virtual void OnAwake(LuaBTreeActions* act, int64_t id, const std::string& luaFilePath,
                       const std::optional<AIParam>& param) = 0;
  virtual void OnStart(int64_t id) = 0;
  // A task status as an integer (0 inactive, 1 failure, 2 success, 3 running).
  virtual int OnUpdate(int64_t id) = 0;
  virtual void OnEnd(int64_t id) = 0;
};

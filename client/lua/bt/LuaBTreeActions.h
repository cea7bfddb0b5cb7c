// The behaviour-tree action task whose steps run in Lua: the node names a Lua script (`luaFile`)
// and carries named parameters; on its first start it takes a process-wide id and announces
// itself to the pool (OnAwake), then forwards each start, update and end by id. Task type name in
// tree documents: "LuaBTreeActions" with "luaFile" and "nodeParam": [{"key": K, "value": V}].
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/bt/Task.h"
#include "lua/bt/NodeParan.h"

class LuaBTreeActions : public engine::bt::Task {
 public:
  // The next id to hand out, shared by every tree of the process; wraps to 0 at the largest value.
  static int64_t& globalId();

  int64_t id = 0;
  std::shared_ptr<engine::bt::SharedVariable> luaFile;
  std::vector<std::shared_ptr<NodeParan>> nodeParam;
  bool _isInited = false;

  void OnAwake() override {}
  void OnStart() override;
  engine::bt::TaskStatus OnUpdate() override;
  void OnEnd() override;

  // Registers the task type with the behaviour-tree runtime.
  static void RegisterTaskType();
};

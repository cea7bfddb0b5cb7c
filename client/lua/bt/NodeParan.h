// One parameter of a behaviour-tree Lua action: a key and a shared variable whose current value
// the node reads when it first starts.
#pragma once

#include <memory>
#include <string>

#include "engine/bt/Task.h"

class NodeParan {
 public:
  std::string key;
  std::shared_ptr<engine::bt::SharedVariable> value;
};

// A scene object injected into a Lua behaviour's environment under a name.
#pragma once

#include <string>

#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"

class Injection {
 public:
  std::string name;
  engine::Ref<engine::SceneObject> value;
};

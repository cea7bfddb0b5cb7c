// Marks the place of a building still to come with its id and type.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Component.h"

class WaitBuildSign : public engine::Component {
  QM_COMPONENT(WaitBuildSign)

 public:
  std::string waitBuildID;
  int32_t buildType = 0;
};

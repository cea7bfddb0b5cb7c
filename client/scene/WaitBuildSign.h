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
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("waitBuildID", &WaitBuildSign::waitBuildID);
    v("buildType", &WaitBuildSign::buildType);
  }
};

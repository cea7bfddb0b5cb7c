// Marks a building of the scene with its id and type.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Component.h"

class BuildSign : public engine::Component {
  QM_COMPONENT(BuildSign)

 public:
  std::string BuildID;
  int32_t BuildType = 0;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("BuildID", &BuildSign::BuildID);
    v("BuildType", &BuildSign::BuildType);
  }
};

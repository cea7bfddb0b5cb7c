// Marks rubbish that belongs to a building.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Component.h"

class RubbishIndicator : public engine::Component {
  QM_COMPONENT(RubbishIndicator)

 public:
  int32_t BuildingId = 0;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("BuildingId", &RubbishIndicator::BuildingId);
  }

  // BuildingId as decimal text.
  std::string GetBuildId() const { return std::to_string(BuildingId); }
};

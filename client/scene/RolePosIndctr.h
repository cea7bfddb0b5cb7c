// Marks a place where a role stands, so scripts can find such places by type.
#pragma once

#include "engine/core/Component.h"

class RolePosIndctr : public engine::Component {
  QM_COMPONENT(RolePosIndctr)
};

// Marks the object that holds a scene's area hierarchy, so scripts can find it by type.
#pragma once

#include "engine/core/Component.h"

class AreaIndicatorMgr : public engine::Component {
  QM_COMPONENT(AreaIndicatorMgr)
};

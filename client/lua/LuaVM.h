// Holder of the application's Lua environment. Attached by the start-up object; the script
// loader and the per-frame tick come with the Lua runtime.
#pragma once

#include "engine/core/Component.h"

class LuaVM : public engine::Component {
  QM_COMPONENT(LuaVM)
};

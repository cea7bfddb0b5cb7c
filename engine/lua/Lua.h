// Everything of the Lua runtime wrapper: LuaEnv, references, conversions, usertypes, events.
#pragma once

#include "engine/lua/Event.h"
#include "engine/lua/Fields.h"
#include "engine/lua/LiveMap.h"
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/Stack.h"
#include "engine/lua/Usertype.h"

// The kinds of account events that SDKMgr::OnAccountEvent passes to the native layer.
#pragma once

#include <cstdint>

enum class AnalysisEventType : int32_t {
  UserData = 1,
  OnceUserData = 2,
  GameEvent = 3,
  PublicEvent = 4,
  Login = 5,
};

// The heartbeat messages exchanged with the game server over the game peer, and the texts of
// their error codes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "net/MessageRecord.h"

namespace Msg {

// Adds the types of this namespace to the registration table (once; the reflector calls it).
void RegisterTypes();

struct OnlineREQ : NetworkCore::Record<OnlineREQ> {
  enum class MsgID : uint32_t { ID = 100 };
  std::optional<std::string> Token;
  template <class V>
  static void Fields(V&& v) { v("Token", &OnlineREQ::Token); }
  static const NetworkCore::MessageType& Type();
};

struct OnlineACK : NetworkCore::Record<OnlineACK> {
  enum class MsgID : uint32_t { ID = 101 };
  bool Success = false;
  template <class V>
  static void Fields(V&& v) { v("Success", &OnlineACK::Success); }
  static const NetworkCore::MessageType& Type();
};

struct OfflineREQ : NetworkCore::Record<OfflineREQ> {
  enum class MsgID : uint32_t { ID = 102 };
  std::optional<std::string> Token;
  template <class V>
  static void Fields(V&& v) { v("Token", &OfflineREQ::Token); }
  static const NetworkCore::MessageType& Type();
};

struct OfflineACK : NetworkCore::Record<OfflineACK> {
  enum class MsgID : uint32_t { ID = 103 };
  int32_t Code = 0;
  template <class V>
  static void Fields(V&& v) { v("Code", &OfflineACK::Code); }
  static const NetworkCore::MessageType& Type();
};

struct HeartBeatREQ : NetworkCore::Record<HeartBeatREQ> {
  enum class MsgID : uint32_t { ID = 104 };
  template <class V>
  static void Fields(V&&) {}
  static const NetworkCore::MessageType& Type();
};

struct HeartBeatACK : NetworkCore::Record<HeartBeatACK> {
  enum class MsgID : uint32_t { ID = 105 };
  bool Success = false;
  template <class V>
  static void Fields(V&& v) { v("Success", &HeartBeatACK::Success); }
  static const NetworkCore::MessageType& Type();
};

// Texts of the heartbeat error codes (0-4 from the server, 100-103 raised by the client).
class HBError {
 public:
  static std::map<int32_t, std::string>& HeartBeatError();
  static std::map<int32_t, std::string> DefaultHeartBeatError();
};

}  // namespace Msg

// Why a connection closed, passed with the socket's closed callback.
#pragma once

#include <cstdint>

namespace NetworkCore {

enum class NetworkReason : int32_t {
  None = 0,
  ConnectError = 1,
  InvalidPacketHeader = 2,
  SendError = 3,
  ManualClose = 4,
  RecvError = 5,
  NoValidIPInHost = 6,
  InvalidAddress = 7,
  ResoveHost = 8,
};

}  // namespace NetworkCore

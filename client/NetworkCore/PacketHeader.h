// One parsed packet header: the message id and the whole packet's length (header included).
#pragma once

#include <cstdint>

namespace NetworkCore {

struct PacketHeader {
  uint32_t MsgID = 0;
  uint16_t Size = 0;
};

}  // namespace NetworkCore

// Message ids reserved for a peer's connection events; they travel through the same queue and
// dispatcher as messages, without a message object.
#pragma once

#include <cstdint>

enum class NetworkEvent : int32_t { Connected = 1, Closed = 2 };

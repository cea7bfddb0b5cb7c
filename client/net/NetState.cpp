// The process-wide instances of the message layer, held in the running player's state (each
// player starts from a fresh "process"): the reflector and the heartbeat error texts.
#include "engine/core/Player.h"
#include "net/JsonMessageReflector.h"
#include "net/Msg.h"

struct JsonMessageReflectorSlot {
  std::shared_ptr<JsonMessageReflector> instance{new JsonMessageReflector()};
};

std::shared_ptr<JsonMessageReflector> JsonMessageReflector::GetInstance() {
  return engine::Player::Current().state().Get<JsonMessageReflectorSlot>().instance;
}

namespace Msg {
namespace {
struct HeartBeatErrorTable {
  std::map<int32_t, std::string> table = HBError::DefaultHeartBeatError();
};
}  // namespace

// Scripts may change the table; each run starts from the built-in texts.
std::map<int32_t, std::string>& HBError::HeartBeatError() {
  return engine::Player::Current().state().Get<HeartBeatErrorTable>().table;
}
}  // namespace Msg

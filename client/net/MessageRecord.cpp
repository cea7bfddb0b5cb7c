#include "net/MessageRecord.h"

#include "engine/util/Excerpt.h"

namespace NetworkCore {

std::vector<const MessageType*>& MessageTypeTable() {
  // Built on the first call, so start-up registrations don't depend on initialisation order.
  static std::vector<const MessageType*> table;
  return table;
}

void RegisterMessageType(const MessageType* type) {
  auto& table = MessageTypeTable();
  for (const MessageType* t : table)
    if (t == type) return;
  table.push_back(type);
}

namespace detail {
void ThrowFieldError(const char* name, const char* wanted, const nlohmann::json& got) {
  // The value as a short escaped excerpt: it came from outside and may be huge or hold anything.
  const std::string value = got.is_structured() ? std::string(got.is_array() ? "(an array)" : "(an object)")
                                                : engine::Excerpt(got.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 64);
  throw std::runtime_error(std::string("Error converting value ") + value + " of member '" + name + "' to " + wanted);
}
}  // namespace detail

}  // namespace NetworkCore

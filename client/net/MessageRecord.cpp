/*
 * Holds the one list of message types, which ignores a pointer it already contains, and builds the
 * error for a field of the wrong JSON type.
 */
#include "net/MessageRecord.h"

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
  throw std::runtime_error(std::string("Error converting value ") + got.dump() + " of member '" + name + "' to " +
                           wanted);
}
}  // namespace detail

}  // namespace NetworkCore

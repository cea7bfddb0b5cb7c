// Between a peer and the message format: message ids of record types, and record <-> body bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "NetworkCore/MemoryStream.h"
#include "net/MessageRecord.h"

namespace NetworkCore {

// The error kinds the registry and the id lookups raise to their callers.
struct NullReferenceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct InvalidProgramError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct KeyNotFoundError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

class AbstractMessageReflector {
 public:
  virtual ~AbstractMessageReflector() = default;

  template <class T>
  uint32_t GetMessageID() {
    return GetMessageIDByName(T::Type().fullName);
  }
  // Throws std::invalid_argument naming "obj" for an absent object.
  virtual uint32_t GetMessageID(const MessageObject* obj) = 0;
  template <class T>
  std::shared_ptr<MemoryStream> Serilize(const T& msg) {
    return SerilizeObject(msg);
  }
  // Body bytes of a record, the stream positioned at its end.
  virtual std::shared_ptr<MemoryStream> SerilizeObject(const MessageObject& msg) = 0;
  // The record read from a body, or absent; throws when the body cannot be read.
  virtual MessagePtr Deserialize(uint32_t msgID, MemoryStream& stream) = 0;
  virtual uint32_t GetMessageIDByName(const std::string& fullName) = 0;
};

}  // namespace NetworkCore

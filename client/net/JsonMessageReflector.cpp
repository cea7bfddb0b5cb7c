/*
 * Maps message ids to record types and back, and turns records into JSON bodies and bodies into
 * records. Init walks the registration table and fills both maps through CacheMessage; until it
 * has run for a namespace, id lookups for that namespace's types throw. The JSON itself comes from
 * the functions each type entry carries, so the codec here deals with the stream, the absent cases
 * and the errors.
 */
#include "net/JsonMessageReflector.h"

#include <limits>

#include "engine/app/Log.h"
#include "engine/util/Excerpt.h"
#include "engine/util/Json.h"
#include "net/Msg.h"

using NetworkCore::MemberDecl;
using NetworkCore::MessageType;

// If OnlineREQ is registered under the namespace Msg, the arguments "Msg", "MsgID" and "ID" pair
// the id 100 with Msg.OnlineREQ. A throw part-way leaves the types cached so far in place.
void JsonMessageReflector::Init(const std::string& NameSpace, const std::string& EnumName,
                                const std::string& EnumKeyName) {
  Msg::RegisterTypes();
  for (const MessageType* type : NetworkCore::MessageTypeTable()) {
    if (!type->isClass || type->nameSpace != NameSpace) continue;
    const MemberDecl* member = nullptr;
    for (const auto& m : type->members) {
      if (m.name == EnumName) {
        member = &m;
        break;
      }
    }
    if (member == nullptr) continue;
    if (member->kind == MemberDecl::Kind::Other) throw NetworkCore::NullReferenceError("memberType");
    if (member->kind != MemberDecl::Kind::NestedEnum)
      throw NetworkCore::InvalidProgramError("MsgID is not a proto-buf  enum type");
    const std::optional<int64_t>* value = nullptr;
    for (const auto& [key, v] : member->enumerators) {
      if (key == EnumKeyName) {
        value = &v;
        break;
      }
    }
    if (value == nullptr)
      throw std::invalid_argument("Requested value '" + EnumKeyName + "' was not found in " + type->fullName);
    if (!value->has_value()) throw NetworkCore::NullReferenceError("enumValue");
    // The range is checked before the cast, which would otherwise wrap: -1 would become
    // 4294967295.
    if (**value < 0 || **value > std::numeric_limits<uint32_t>::max())
      throw std::overflow_error("Value was either too large or too small for a UInt32.");
    CacheMessage(static_cast<uint32_t>(**value), type);
  }
}

void JsonMessageReflector::CacheMessage(uint32_t msgID, const MessageType* type) {
  // Leaving before both writes keeps the maps in step: a later type with a taken id gets no name
  // entry either, so asking for its id throws. It also lets Init run again over the same types
  // without changing anything.
  if (_messageMapID2Type.contains(msgID)) return;
  _messageMapID2Type[msgID] = type;
  _messageMagType2ID[type->fullName] = msgID;
}

uint32_t JsonMessageReflector::GetMessageID(const NetworkCore::MessageObject* obj) {
  if (obj == nullptr) throw std::invalid_argument("Value cannot be null. (Parameter 'obj')");
  return GetMessageIDByName(obj->messageType().fullName);
}

uint32_t JsonMessageReflector::GetMessageIDByName(const std::string& fullName) {
  auto it = _messageMagType2ID.find(fullName);
  if (it == _messageMagType2ID.end())
    throw NetworkCore::KeyNotFoundError(engine::Format("MessageType:{0} not found", fullName));
  return it->second;
}

std::string JsonMessageReflector::GetMessageName(uint32_t msgID) const {
  const MessageType* t = FindType(msgID);
  return t ? t->fullName : std::string();
}

const MessageType* JsonMessageReflector::FindType(uint32_t msgID) const {
  auto it = _messageMapID2Type.find(msgID);
  return it == _messageMapID2Type.end() ? nullptr : it->second;
}

std::shared_ptr<NetworkCore::MemoryStream> JsonMessageReflector::SerilizeObject(const NetworkCore::MessageObject& msg) {
  auto stream = std::make_shared<NetworkCore::MemoryStream>();
  // Throws on a text that is not valid UTF-8.
  const std::string text = msg.messageType().toJson(msg).dump();
  if (!text.empty()) stream->Write(text);
  return stream;
}

NetworkCore::MessagePtr JsonMessageReflector::Deserialize(uint32_t msgID, NetworkCore::MemoryStream& stream) {
  const MessageType* type = FindType(msgID);
  const size_t length = stream.Length();
  std::string text(length, '\0');
  const size_t read = stream.Read(reinterpret_cast<uint8_t*>(text.data()), length);
  // These two returns come before the type check, so an empty body gives an absent record even for
  // an unknown id.
  if (read < length) return nullptr;
  if (text.empty()) return nullptr;
  if (type == nullptr) throw std::runtime_error(engine::Format("no message type is registered for id {0}", msgID));
  const nlohmann::json j = engine::json::ReadOrThrow(text);
  if (j.is_null()) return nullptr;
  if (!j.is_object())
    throw std::runtime_error("the body of " + type->fullName + " is not a JSON object: " + engine::Excerpt(text, 64));
  // The new record starts from its defaults, and fromJson overwrites only members present in the
  // body.
  NetworkCore::MessagePtr msg = type->create();
  type->fromJson(j, *msg);
  return msg;
}

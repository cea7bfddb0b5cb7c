// The game's message reflector: the registry of message record types with their ids (built per
// namespace from the registration table) and the JSON body codec. One instance per process.
#pragma once

#include <map>
#include <string>

#include "net/AbstractMessageReflector.h"

class JsonMessageReflector : public NetworkCore::AbstractMessageReflector {
 public:
  static constexpr const char* cEnumName = "MsgID";
  static constexpr const char* cEnumKeyName = "ID";

  static std::shared_ptr<JsonMessageReflector> GetInstance();

  // Registers the table's types of exactly `NameSpace` that declare `EnumName` with the member
  // `EnumKeyName`; the first type of an id wins. May be called again for other namespaces.
  void Init(const std::string& NameSpace, const std::string& EnumName, const std::string& EnumKeyName);

  using AbstractMessageReflector::GetMessageID;
  uint32_t GetMessageID(const NetworkCore::MessageObject* obj) override;
  std::shared_ptr<NetworkCore::MemoryStream> SerilizeObject(const NetworkCore::MessageObject& msg) override;
  NetworkCore::MessagePtr Deserialize(uint32_t msgID, NetworkCore::MemoryStream& stream) override;
  uint32_t GetMessageIDByName(const std::string& fullName) override;
  // The registered type's full name, or the empty text for an unknown id.
  std::string GetMessageName(uint32_t msgID) const;
  const NetworkCore::MessageType* FindType(uint32_t msgID) const;

 private:
  JsonMessageReflector() = default;
  friend struct JsonMessageReflectorSlot;
  void CacheMessage(uint32_t msgID, const NetworkCore::MessageType* type);

  std::map<uint32_t, const NetworkCore::MessageType*> _messageMapID2Type;
  std::map<std::string, uint32_t> _messageMagType2ID;
};

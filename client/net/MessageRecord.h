// Message records: plain types with public fields (texts, 32-bit integers, booleans) that travel
// as compact JSON objects, members in declared order. Each record type lists its fields once
// (`static void Fields(V& v)` calling v(name, &T::member) in declared order) and declares its id
// as a nested enumeration `MsgID` with the member `ID`. The registration table lists every record
// type of the client with its namespace, in registration order; the reflector builds its id
// registry from it.
//
// Absent texts are written as JSON null and read back as absent; a JSON null read into an integer
// or boolean field leaves its default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace NetworkCore {

struct MessageType;

// A type-erased message object: any message record.
class MessageObject {
 public:
  // Scripts cannot hand an absent message to a bound call: nil is refused before the call.
  using LuaNeverNil = void;
  virtual ~MessageObject() = default;
  virtual const MessageType& messageType() const = 0;
};
using MessagePtr = std::shared_ptr<MessageObject>;

// What a type declares under a member name the registry asks about.
struct MemberDecl {
  enum class Kind { NestedEnum, NestedType, Other };
  std::string name;
  Kind kind = Kind::NestedEnum;
  // The enumeration's members with their values (a value may fail to convert: absent).
  std::vector<std::pair<std::string, std::optional<int64_t>>> enumerators;
};

struct MessageType {
  std::string nameSpace;
  std::string name;
  std::string fullName;  // namespace '.' name
  bool isClass = true;
  std::vector<MemberDecl> members;
  std::function<MessagePtr()> create;
  std::function<nlohmann::ordered_json(const MessageObject&)> toJson;
  // Reads members of `j` (an object) into the record; missing members keep their defaults.
  std::function<void(const nlohmann::json& j, MessageObject&)> fromJson;
};

// Every registered type, in registration order.
std::vector<const MessageType*>& MessageTypeTable();
// Adds a type to the table (types declared by the client register at start-up; tests add theirs).
void RegisterMessageType(const MessageType* type);

namespace detail {

template <class T>
struct FieldWriter {
  const T& record;
  nlohmann::ordered_json& out;
  template <class M>
  void operator()(const char* name, M T::*member) const {
    const M& v = record.*member;
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
      if (v) {
        out[name] = *v;
      } else {
        out[name] = nullptr;
      }
    } else {
      out[name] = v;
    }
  }
};

[[noreturn]] void ThrowFieldError(const char* name, const char* wanted, const nlohmann::json& got);

template <class T>
struct FieldReader {
  T& record;
  const nlohmann::json& in;
  template <class M>
  void operator()(const char* name, M T::*member) const {
    auto it = in.find(name);
    if (it == in.end()) return;
    const nlohmann::json& v = *it;
    M& field = record.*member;
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
      if (v.is_null()) {
        field.reset();
      } else if (v.is_string()) {
        field = v.get<std::string>();
      } else {
        ThrowFieldError(name, "a text", v);
      }
    } else if constexpr (std::is_same_v<M, bool>) {
      if (v.is_null()) return;
      if (!v.is_boolean()) ThrowFieldError(name, "a boolean", v);
      field = v.get<bool>();
    } else {
      static_assert(std::is_same_v<M, int32_t>, "message fields are texts, 32-bit integers or booleans");
      if (v.is_null()) return;
      if (!v.is_number_integer()) ThrowFieldError(name, "a 32-bit integer", v);
      if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)
                                 : (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)) {
        ThrowFieldError(name, "a 32-bit integer", v);
      }
      field = static_cast<int32_t>(v.get<int64_t>());
    }
  }
};

template <class T>
concept HasMsgIdEnum = std::is_enum_v<typename T::MsgID>;

}  // namespace detail

// The table entry of a record type T (namespace text, type name).
template <class T>
MessageType MakeMessageType(std::string nameSpace, std::string name) {
  MessageType t;
  t.nameSpace = std::move(nameSpace);
  t.name = std::move(name);
  t.fullName = t.nameSpace.empty() ? t.name : t.nameSpace + "." + t.name;
  if constexpr (detail::HasMsgIdEnum<T>) {
    t.members.push_back(
        {"MsgID", MemberDecl::Kind::NestedEnum, {{"ID", static_cast<int64_t>(static_cast<uint32_t>(T::MsgID::ID))}}});
  }
  t.create = [] { return std::make_shared<T>(); };
  t.toJson = [](const MessageObject& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    T::Fields(detail::FieldWriter<T>{static_cast<const T&>(m), j});
    return j;
  };
  t.fromJson = [](const nlohmann::json& j, MessageObject& m) { T::Fields(detail::FieldReader<T>{static_cast<T&>(m), j}); };
  return t;
}

// The base of a record type: knows its table entry. Declare with
//   struct OnlineREQ : NetworkCore::Record<OnlineREQ> { ... static const MessageType& Type(); };
template <class T>
class Record : public MessageObject {
 public:
  const MessageType& messageType() const override { return T::Type(); }
};

}  // namespace NetworkCore

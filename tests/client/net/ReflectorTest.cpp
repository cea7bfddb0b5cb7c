// The message registry and the JSON body codec.
#include <gtest/gtest.h>

#include <memory>

#include "NetTestSupport.h"
#include "net/JsonMessageReflector.h"
#include "net/Msg.h"
#include "support/TestPlayer.h"

namespace {

using namespace nettest;
using NetworkCore::MemberDecl;
using NetworkCore::MemoryStream;
using NetworkCore::MessageType;

// Checks how message types become ids and names, and how records become JSON bodies and back.
// Types first go into a process-wide registration table; Init then takes those of one namespace
// from it and reads each id from the nested enumeration it is told to look for. SetUp does this
// for "Msg" and "TestMsg" only, so tests can Init the other namespaces themselves and watch what
// changes. Serilize and Deserialize are then tried on records and on raw bytes, with the id
// choosing the type to build.
class ReflectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Init, which can only find types that are already in the registration
    // table. TestDup and TestZero are put there as well but are not initialised here.
    RegisterTestTypes();
    r = JsonMessageReflector::GetInstance();
    r->Init("Msg", "MsgID", "ID");
    r->Init("TestMsg", "MsgID", "ID");
  }
  tests::TestPlayer tp;
  std::shared_ptr<JsonMessageReflector> r;
};

// Checks the mapping in both directions, and by type and by object as well as by name.
TEST_F(ReflectorTest, RegistersTheNamespacesItIsGiven) {
  struct Case {
    std::string name;
    uint32_t id;
  };
  for (const auto& c : std::vector<Case>{{"Msg.OnlineREQ", 100}, {"Msg.OnlineACK", 101}, {"Msg.OfflineREQ", 102},
                                         {"Msg.OfflineACK", 103}, {"Msg.HeartBeatREQ", 104}, {"Msg.HeartBeatACK", 105},
                                         {"TestMsg.Sample", 200}}) {
    EXPECT_EQ(r->GetMessageIDByName(c.name), c.id) << c.name;
    EXPECT_EQ(r->GetMessageName(c.id), c.name);
  }
  EXPECT_EQ(r->GetMessageID<Msg::HeartBeatREQ>(), 104u);
  Msg::OfflineACK ack;
  EXPECT_EQ(r->GetMessageID(&ack), 103u);
  EXPECT_THROW(r->GetMessageID(nullptr), std::invalid_argument);
  // An unknown id gives an empty name, whereas an unknown type or type name throws.
  EXPECT_EQ(r->GetMessageName(999), "");
  // A namespace not handed to Init stays out.
  try {
    r->GetMessageID<First>();
    FAIL() << "TestDup.First is not registered";
  } catch (const NetworkCore::KeyNotFoundError& e) {
    EXPECT_STREQ(e.what(), "MessageType:TestDup.First not found");
  }
}

// Namespaces match as whole names: "TestMsgExtra" and "TestMsg.Inner" merely start with "TestMsg".
TEST_F(ReflectorTest, OnlyTypesOfExactlyTheGivenNamespaceAreRegistered) {
  static std::vector<std::unique_ptr<MessageType>> owned;  // the registration table keeps them
  struct Case {
    std::string nameSpace;
    uint32_t id;
  };
  // These cover a longer name, a nested namespace, a shorter name and a different case, each with
  // an id of its own so that a wrong match can be told apart.
  const std::vector<Case> outside = {{"TestMsgExtra", 210}, {"TestMsg.Inner", 211}, {"TestMs", 212}, {"testmsg", 213}};
  for (const auto& c : outside) {
    // The reference stays good while the vector grows: growth moves the unique_ptrs, not the types
    // they own. The registration table relies on the same thing.
    auto& type = *owned.emplace_back(std::make_unique<MessageType>());
    type.nameSpace = c.nameSpace;
    type.name = "T";
    type.fullName = c.nameSpace + ".T";
    // Written by hand in the shape Init looks for: a nested enumeration named "MsgID" with a
    // member "ID" that holds the id.
    type.members = {{"MsgID", MemberDecl::Kind::NestedEnum, {{"ID", c.id}}}};
    NetworkCore::RegisterMessageType(&type);
  }
  // The Init in SetUp ran before these types were registered, so only a second one can show that
  // they are passed over.
  r->Init("TestMsg", "MsgID", "ID");
  for (const auto& c : outside) {
    SCOPED_TRACE(c.nameSpace);
    EXPECT_EQ(r->GetMessageName(c.id), "");
    EXPECT_THROW(r->GetMessageIDByName(c.nameSpace + ".T"), NetworkCore::KeyNotFoundError);
  }
  EXPECT_EQ(r->GetMessageIDByName("TestMsg.Sample"), 200u) << "the namespace's own type";
  // Each is registered under its own namespace.
  r->Init("TestMsgExtra", "MsgID", "ID");
  EXPECT_EQ(r->GetMessageIDByName("TestMsgExtra.T"), 210u);
}

// First and Second both declare id 300, and RegisterTestTypes registers First before Second. First
// keeps the id and Second stays unknown; swapping the two there would turn these checks round.
TEST_F(ReflectorTest, TheFirstTypeOfAnIdWins) {
  r->Init("TestDup", "MsgID", "ID");
  r->Init("TestDup", "MsgID", "ID");  // again: nothing changes
  EXPECT_EQ(r->GetMessageID<First>(), 300u);
  EXPECT_EQ(r->GetMessageName(300), "TestDup.First");
  EXPECT_THROW(r->GetMessageID<Second>(), NetworkCore::KeyNotFoundError);
}

TEST_F(ReflectorTest, RegistryDeclarationErrorsReachTheCaller) {
  struct Case {
    std::string what;
    MemberDecl decl;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not a nested type", {"MsgID", MemberDecl::Kind::Other, {}}, "memberType"},
      {"not an enumeration", {"MsgID", MemberDecl::Kind::NestedType, {}}, "MsgID is not a proto-buf  enum type"},
      {"no ID member", {"MsgID", MemberDecl::Kind::NestedEnum, {{"Other", 5}}}, "Requested value 'ID' was not found in Bad3.T"},
      {"a value that does not convert", {"MsgID", MemberDecl::Kind::NestedEnum, {{"ID", std::nullopt}}}, "enumValue"},
  };
  // The registration table keeps the types for the process; this list owns them.
  static std::vector<std::unique_ptr<MessageType>> owned;
  // Returns a plain pointer to a type that the static list owns, either a blank one or a copy of
  // `from`.
  auto make = [](const MessageType& from = {}) { return owned.emplace_back(std::make_unique<MessageType>(from)).get(); };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* type = make();
    // Each case gets a namespace of its own, Bad1 to Bad4, so that Init meets just the one faulty
    // type. The third case's message names "Bad3.T", so a case added before it has to change that
    // text.
    type->nameSpace = "Bad" + std::to_string(++n);
    type->name = "T";
    type->fullName = type->nameSpace + ".T";
    type->members = {c.decl};
    NetworkCore::RegisterMessageType(type);
    try {
      r->Init(type->nameSpace, "MsgID", "ID");
      FAIL() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A type without the member, or not a class, is skipped.
  auto* plain = make();
  plain->nameSpace = "Bad9";
  plain->fullName = "Bad9.Plain";
  NetworkCore::RegisterMessageType(plain);
  // A copy of the plain type with a member of the kind that raised "memberType" above. That Init
  // does not throw here shows that isClass is checked before the members are.
  auto* notClass = make(*plain);
  notClass->fullName = "Bad9.E";
  notClass->isClass = false;
  notClass->members = {{"MsgID", MemberDecl::Kind::Other, {}}};
  NetworkCore::RegisterMessageType(notClass);
  EXPECT_NO_THROW(r->Init("Bad9", "MsgID", "ID"));
}

TEST_F(ReflectorTest, BodiesAreCompactJsonInDeclaredOrder) {
  Sample s;
  s.Count = -7;
  s.Name = "名字 \"q\"";
  s.Flag = true;
  auto stream = r->Serilize(s);
  // Writing leaves the position at the end, while ToString still gives the whole body.
  EXPECT_EQ(stream->Position(), stream->Length());
  EXPECT_EQ(stream->ToString(), R"({"Count":-7,"Name":"名字 \"q\"","Flag":true,"Note":null})");
  EXPECT_EQ(r->Serilize(Msg::HeartBeatREQ{})->ToString(), "{}");
  // Text that is not UTF-8 cannot be encoded.
  s.Name = std::string("\xff\xfe");
  EXPECT_ANY_THROW(r->Serilize(s));
}

// Keeps two outcomes apart: an absent body gives no record at all, while absent or null members
// give a record with its defaults.
TEST_F(ReflectorTest, ReadsBodiesLeniently) {
  struct Case {
    std::string what;
    std::string body;
    bool absent;
    int32_t count;
    std::optional<std::string> name;
    bool flag;
  };
  const std::vector<Case> cases = {
      {"every member", R"({"Count":3,"Name":"n","Flag":true,"Note":"x"})", false, 3, "n", true},
      {"members missing keep defaults", R"({"Flag":true})", false, 0, std::nullopt, true},
      {"unknown members are ignored", R"({"Other":[1,2],"Count":9})", false, 9, std::nullopt, false},
      {"null leaves defaults", R"({"Count":null,"Name":null})", false, 0, std::nullopt, false},
      {"empty text is absent", "", true, 0, std::nullopt, false},
      {"JSON null is absent", "null", true, 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream body(std::vector<uint8_t>(c.body.begin(), c.body.end()));
    auto m = r->Deserialize(200, body);
    if (c.absent) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    // The cast also proves that id 200 produced a Sample and not just some record.
    auto* s = dynamic_cast<Sample*>(m.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Count, c.count);
    EXPECT_EQ(s->Name, c.name);
    EXPECT_EQ(s->Flag, c.flag);
  }
  // Leniency ends at wrong types: numbers are not read from text, booleans not from numbers, and
  // text not from numbers. 4294967296 is 2^32, too large for the 32-bit Count. A body that is an
  // array or a string is an error, although a bare null is merely absent.
  for (const std::string bad : {"{", "[1]", R"({"Count":"3"})", R"({"Count":4294967296})", R"({"Flag":1})",
                                R"({"Name":5})", "\"text\""}) {
    MemoryStream body(std::vector<uint8_t>(bad.begin(), bad.end()));
    EXPECT_ANY_THROW(r->Deserialize(200, body)) << bad;
  }
  // A body of an id without a type cannot be read; an empty one is just absent.
  MemoryStream some(std::vector<uint8_t>{'{', '}'});
  EXPECT_ANY_THROW(r->Deserialize(999, some));
  MemoryStream none;
  EXPECT_EQ(r->Deserialize(999, none), nullptr);
  // A stream not at its start reads short: absent.
  MemoryStream moved(std::vector<uint8_t>{'{', '}'});
  moved.SetPosition(1);
  EXPECT_EQ(r->Deserialize(200, moved), nullptr);
}

}  // namespace

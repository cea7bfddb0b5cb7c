// What reaches the log from outside data and failing scripts: excerpts are escaped (no forged
// lines, no raw bytes) and short, and a failure repeated every frame is logged once a second
// with a count.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/app/Log.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/util/Excerpt.h"
#include "net/JsonMessageReflector.h"
#include "net/Msg.h"
#include "support/TestPlayer.h"

namespace {

using engine::LogCapture;
using engine::LogLevel;

class FailsEveryFrame : public engine::Component {
  QM_COMPONENT(FailsEveryFrame)
 public:
  void Update() override { throw std::runtime_error("script failed"); }
};

// The error the reflector raises for a packet body.
std::string PacketError(const std::string& body) {
  auto r = JsonMessageReflector::GetInstance();
  r->Init("Msg", "MsgID", "ID");
  NetworkCore::MemoryStream stream(std::vector<uint8_t>(body.begin(), body.end()));
  try {
    r->Deserialize(static_cast<uint32_t>(Msg::OnlineACK::MsgID::ID), stream);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST(HostileLogTest, OutsideDataIsLoggedEscapedAndShort) {
  tests::TestPlayer tp;
  const std::string huge(60 * 1024, 'z');
  const struct {
    const char* what;
    std::string logged;
    std::string expected;  // the whole excerpt, or a part of the error
  } cases[] = {
      {"a line break and a forged line", engine::Excerpt("ok\n[error] forged"), "ok\\n[error] forged"},
      {"control characters", engine::Excerpt(std::string("a\x1b[2J\r\tb\x7f\0c", 11)), "a\\x1b[2J\\r\\tb\\x7f\\x00c"},
      {"bytes that are not UTF-8", engine::Excerpt("a\xff\xc3(b\xed\xa0\x80"), "a\\xff\\xc3(b\\xed\\xa0\\x80"},
      {"UTF-8 stays as it is", engine::Excerpt("你已离线，请重新登录。"), "你已离线，请重新登录。"},
      {"a long text is cut, never inside a character", engine::Excerpt(std::string(10, 'a') + "离线", 12),
       "aaaaaaaaaa… (16 bytes)"},
      {"a packet body with a line break", PacketError("[1,\n\"[error] forged\"]"), "is not a JSON object: [1,\\n\"[error] forged\"]"},
      {"a packet field of 60 KB", PacketError("{\"Success\":\"" + huge + "\"}"),
       "Error converting value \"" + std::string(63, 'z') + "… (61442 bytes) of member 'Success'"},
      {"a packet with bytes that are not UTF-8", PacketError("{\"Success\":\"\xff" + huge + "\"}"),
       "parse error at byte 13 near \"{\"Success\":\"\\xffzzz"},
      {"a packet that is not JSON at all", PacketError("{\"Success\":tru\n" + huge),
       "parse error at byte 15 near \"{\"Success\":tru\\nzzz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.logged.find(c.expected), std::string::npos) << c.logged;
    EXPECT_EQ(c.logged.find_first_of("\n\r"), std::string::npos) << c.logged;
    EXPECT_LT(c.logged.size(), 400u);
  }
}

// 193 frames of 1/64 s (three seconds): the failing Update is logged at 0, 1, 2 and 3 seconds.
TEST(HostileLogTest, AFailureEveryFrameIsLoggedOnceASecondWithACount) {
  tests::TestPlayer tp;
  LogCapture log;
  engine::SceneObject::Create("Failing")->AddComponent<FailsEveryFrame>();
  tp.StepFrames(193, 1.0 / 64.0);
  const auto errors = log.texts(LogLevel::Error);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "FailsEveryFrame.Update (Failing): script failed");
  for (size_t i = 1; i < errors.size(); ++i)
    EXPECT_EQ(errors[i], "FailsEveryFrame.Update (Failing): script failed (repeated 63 times since it was last logged)");
}

}  // namespace

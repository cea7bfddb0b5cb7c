// Account requests over HTTPS against servers on 127.0.0.1 with a development certificate.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "gameserver/GameServer.h"
#include "net/Message.h"
#include "net/Msg.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "support/RawTcpServer.h"
#include "support/TestPlayer.h"

namespace {

using engine::LogCapture;
using engine::LogLevel;
using Ack = Message::LoginACK;

// Sends logins through NetworkMgr to servers started on loopback and checks the answer, the number
// of callbacks and the exact errors logged. Login() points the manager at a base address, sends
// one request and returns once the callback has run, so no frames are stepped between request and
// result. A failed request still runs its callback once, with a null record. The certificate is
// written afresh in SetUp but not trusted there: a test that needs a working HTTPS exchange calls
// SetTrustedCaFile first.
class AccountRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cert = tp.root() / "dev.crt";
    key = tp.root() / "dev.key";
    host::WriteDevelopmentCertificate(cert, key);
    auto object = engine::SceneObject::Create("Network");
    object->AddComponent<TCPNetworkMgr>();
    mgr = object->AddComponent<NetworkMgr>();
    tp.Step();
  }
  // Sends a login to `base` + "/" + path; returns how often the callback ran and its answer.
  std::pair<int, std::shared_ptr<Ack>> Login(const std::string& base, const std::string& path) {
    mgr->setAccountBaseURI(base);
    auto req = std::make_shared<Message::LoginREQ>();
    req->LoginType = static_cast<int32_t>(Message::ELoginType::LTPhone);
    req->Phone = "13800000000";
    int calls = 0;
    std::shared_ptr<Ack> answer;
    // The callback writes to locals of this function by reference, so it has to run before SendREQ
    // returns. The callers depend on that too: they expect a count of 1 straight away.
    mgr->SendREQ<Message::LoginREQ, Ack>(path, req, [&](std::shared_ptr<Ack> a) {
      ++calls;
      answer = std::move(a);
    });
    return {calls, answer};
  }
  tests::TestPlayer tp;
  std::filesystem::path cert, key;
  // Belongs to the scene object made in SetUp; the fixture only borrows it.
  NetworkMgr* mgr = nullptr;
};

// The same server and the same login are tried twice, and only the trusted file changes in
// between, so the difference in outcome comes from the certificate check alone.
TEST_F(AccountRequestTest, AnUntrustedServerIsRefusedTheTrustedOneAnswers) {
  host::GameServer server({0, 0, cert, key});
  server.Start();
  {
    LogCapture log;
    auto [calls, answer] = Login(server.accountUrl(), "login");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "certificate"));
  }
  // The server's own certificate serves as the trusted CA file.
  NetworkMgr::SetTrustedCaFile(cert.string());
  auto [calls, answer] = Login(server.accountUrl(), "login");
  EXPECT_EQ(calls, 1);
  ASSERT_NE(answer, nullptr);
  // The token ends with the phone number that Login() put in the request, which shows that the
  // server read the request's body.
  EXPECT_EQ(answer->Token, "dev-token-13800000000");
  EXPECT_EQ(answer->LoginType, 1);
  EXPECT_EQ(answer->ACKCode, 0);
}

TEST_F(AccountRequestTest, AnswersThatGiveNoRecord) {
  // Trust is set up first, so that the errors below come from the answers and not from the TLS
  // handshake.
  NetworkMgr::SetTrustedCaFile(cert.string());
  httplib::SSLServer https(cert.c_str(), key.c_str());
  // Filled by the handler on a server thread and read only after Login() has returned with that
  // handler's answer.
  std::string seenType, seenBody, seenMethod;
  https.Post("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    seenType = req.get_header_value("Content-Type");
    seenBody = req.body;
    seenMethod = req.method;
    res.set_content(R"({"Token":"t","Extra":1})", "application/json");
  });
  https.Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  // The body here is a readable record, so a null answer shows that a 201 is refused by its
  // status.
  https.Post("/created", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content(R"({"Token":"never read"})", "application/json");
  });
  https.Post("/bad", [](const httplib::Request&, httplib::Response& res) { res.set_content("{not json", "text/plain"); });
  https.Post("/wrong", [](const httplib::Request&, httplib::Response& res) { res.set_content(R"({"ACKCode":"x"})", "text/plain"); });
  https.Post("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // Answers that break off or have the wrong shape may still carry a token: the log never shows it.
  https.Post("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"Token":"secret-token-1)", "application/json");
  });
  https.Post("/array", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(["secret-token-2"])", "application/json");
  });
  // Hostile answers: nested past any sane depth, or larger than any account record.
  https.Post("/deep", [](const httplib::Request&, httplib::Response& res) {
    // The brackets balance, so the text is well-formed JSON and only the depth limit can refuse
    // it.
    res.set_content(R"({"Token":)" + std::string(200000, '[') + std::string(200000, ']') + "}", "application/json");
  });
  https.Post("/huge", [](const httplib::Request&, httplib::Response& res) {
    // Also well-formed: 50 << 20 is 52,428,800 characters, fifty times the 1,048,576-byte limit
    // named in the expected error.
    res.set_content(R"({"Token":"secret-token-3)" + std::string(50 << 20, 'x') + R"("})", "application/json");
  });
  const int port = https.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { https.listen_after_bind(); });
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  {
    auto [calls, answer] = Login(base, "ok");
    EXPECT_EQ(calls, 1);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Token, "t");
    EXPECT_EQ(answer->ACKCode, 0);  // missing members keep their defaults
    EXPECT_EQ(seenMethod, "POST");
    // The request is labelled as a form although its body is JSON; both are pinned here as they go
    // over the wire.
    EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
    // Unset text goes out as null and unset numbers as 0, in declared order, with no member left
    // out.
    EXPECT_EQ(seenBody,
              R"({"LoginType":1,"Phone":"13800000000","ThirdAccountType":0,"ThirdAccount":null,)"
              R"("VerificationCode":null,"Password":null,"Token":null})");
  }
  struct Case {
    std::string path;
    std::vector<std::string> errors;  // exact error lines, or substrings when marked
    bool substrings;
  };
  // The length of each list is checked as well: "bad" must log exactly two errors, "created"
  // exactly one.
  const std::vector<Case> cases = {
      {"empty", {""}, false},
      {"created", {"Request failed. Received HTTP Created"}, false},
      {"bad", {"parse error", "parse error"}, true},
      {"wrong", {"ACKCode", "ACKCode"}, true},
      {"missing", {"The remote server returned an error: (404) NotFound.", "The remote server returned an error: (404) NotFound."}, false},
      {"cut", {"parse error", "parse error"}, true},
      {"array", {"not a JSON object", "not a JSON object"}, true},
      {"deep", {"nests deeper than 128 levels", "nests deeper than 128 levels"}, true},
      {"huge", {"passes its limit of 1048576 bytes", "passes its limit of 1048576 bytes"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new capture for each case, so that the count holds only this request's errors.
    LogCapture log;
    auto [calls, answer] = Login(base, c.path);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, nullptr);
    const auto errors = log.texts(LogLevel::Error);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(errors.size(), c.errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
      if (c.substrings) {
        EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos) << errors[i];
      } else {
        EXPECT_EQ(errors[i], c.errors[i]);
      }
      // Applied to every error line; the bodies of "cut", "array" and "huge" do carry such a
      // token.
      EXPECT_EQ(errors[i].find("secret-token"), std::string::npos) << errors[i];
    }
  }
  // Ends listen_after_bind, which the join below waits for.
  https.stop();
  serving.join();
}

// Covers two ways of not being reached: a server that accepts the connection but never answers the
// TLS handshake, so that only a time-out can end the wait, and a port where nobody listens any
// more.
TEST_F(AccountRequestTest, AnUnreachableHostGivesUpWithinTheTimeOut) {
  NetworkMgr::SetTrustedCaFile(cert.string());
  tests::RawTcpServer silent;  // accepts, never speaks TLS
  int closedPort;
  {
    // Used only to get a port number that was just in use; the server is gone when the scope ends.
    tests::RawTcpServer gone;
    closedPort = gone.port();
  }
  for (const std::string& base : {"https://127.0.0.1:" + std::to_string(silent.port()),
                                 "https://127.0.0.1:" + std::to_string(closedPort)}) {
    SCOPED_TRACE(base);
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    auto [calls, answer] = Login(base, "login");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, nullptr);
    // The limit is loose on purpose: four time-outs leave room for a slow machine but still catch
    // a request that hangs.
    EXPECT_LT(took, std::chrono::milliseconds(4 * NetworkMgr::kTimeoutMs));
    EXPECT_FALSE(log.texts(LogLevel::Error).empty());
  }
}

// A server that answers a byte at a time, each within the stall limit: the whole exchange still
// ends by its deadline, with a time-out, and the waiting main loop goes on.
TEST_F(AccountRequestTest, AnAnswerTricklingAByteAtATimeEndsByTheDeadline) {
  tests::RawTcpServer drip;
  std::atomic<bool> over{false};
  std::thread server([&] {
    if (!drip.WaitForConnections(1)) return;
    // Promises 100,000 bytes, far more than the loop below can send, so the answer can never
    // complete by itself.
    drip.Write(std::string("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"Token\":\""));
    // At most 40 × 500 ms = 20 s of dripping. This must outlast the deadline; otherwise the bytes
    // would simply stop, and something other than the deadline could end the request.
    for (int i = 0; i < 40 && !over; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a byte per half second
      drip.Write(std::string("x"));
    }
  });
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  // Plain HTTP, because the raw TCP server writes its answer without TLS.
  auto [calls, answer] = Login("http://127.0.0.1:" + std::to_string(drip.port()), "login");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer, nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "The operation has timed out."));
  // The lower bound matters as much as the upper one: ending much earlier would mean that a limit
  // on single reads had cut the exchange off, not the deadline.
  EXPECT_GE(took, std::chrono::milliseconds(NetworkMgr::kDeadlineMs - 500));
  EXPECT_LT(took, std::chrono::milliseconds(NetworkMgr::kDeadlineMs + 1500));
  // Set before the join, so that the thread leaves its loop at the next byte instead of dripping
  // on to the end of its 20 s.
  over = true;
  server.join();
}

// Two requests that must not go out: without a callback there is only an error line, while an
// address with another scheme still runs its callback once, with no record.
TEST_F(AccountRequestTest, WithoutACallbackNothingIsSent) {
  LogCapture log;
  mgr->SendRequest("login", nullptr, Ack::Type(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "recieveCallback is null."));
  // Only HTTP(S) addresses are requested.
  auto [calls, answer] = Login("file:///etc", "passwd");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer, nullptr);
}

TEST(AccountRecords, ErrorTablesAndEnumerations) {
  tests::TestPlayer tp;
  struct Case {
    // A reference, so the cases look into the live tables and copy nothing.
    std::map<int32_t, std::string>& table;
    int32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Message::LoginErrorInfo(), 9, "帐号验证已过期,请重新登录"}, {Message::LoginErrorInfo(), 100, "未知错误"},
      {Message::RegisterErrorInfo(), 5, "验证码不无效"},          {Message::UpdateError(), 12, "昵称已被使用"},
      {Message::EVCError(), 4, "操作频繁，请稍后再试"},             {Message::EVCError(), 9, "手机号已注册"},
  };
  // at() throws for a code without an entry, so a missing text fails the test instead of comparing
  // as empty.
  for (const auto& c : cases) EXPECT_EQ(c.table.at(c.code), c.text) << c.code;
  // Asks with count() because code 7 should have no entry; operator[] would add one to the shared
  // table.
  EXPECT_EQ(Message::RegisterErrorInfo().count(7), 0u);
  EXPECT_EQ(Message::LoginErrorInfo().size(), 11u);
  EXPECT_EQ(Message::UpdateError().size(), 14u);
  EXPECT_EQ(Message::EVCError().size(), 11u);
  EXPECT_STREQ(Message::unknowError, "未知错误");
  EXPECT_EQ(Msg::HBError::HeartBeatError().at(102), "客户端未知错误。");
  EXPECT_EQ(static_cast<int>(Message::EVECError::VECUnknownError), 100);
}

}  // namespace

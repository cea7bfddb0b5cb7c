// The login token and the password stay secret: no log line of any level shows them, whatever
// request carries them (an account login, the online and offline requests, the heartbeats) and
// however it ends, and no file of the data folder holds them except the secure store.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/app/Log.h"
#include "engine/app/SecureStore.h"
#include "engine/core/SceneObject.h"
#include "gameserver/GameServer.h"
#include "net/Message.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "support/RawTcpServer.h"
#include "support/TestPlayer.h"
#include "tests/client/net/NetTestSupport.h"

namespace {

using engine::LogCapture;

constexpr const char* kPassword = "pw-secret-17";
constexpr const char* kToken = "tok-secret-42";
constexpr const char* kAnsweredToken = "dev-token-13800000000";  // what the server's login hands out

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::Log::InfoEnabled()) << "every level is captured";
    host::WriteDevelopmentCertificate(cert, key);
    NetworkMgr::SetTrustedCaFile(cert.string());
    server.Start();
    auto object = engine::SceneObject::Create("Network");
    object->AddComponent<TCPNetworkMgr>();
    mgr = object->AddComponent<NetworkMgr>();
    mgr->Init(server.accountUrl(), server.address(), 10.0f);
    NetworkMgr::onOffline().Add([this](const std::string& text) { offline.push_back(text); });
    tp.Step();
  }
  void TearDown() override { NetworkMgr::SetTrustedCaFile(""); }
  // Frames without moving the clock until `pred` holds (answers arrive on the server's time).
  bool FramesUntil(const std::function<bool()>& pred) {
    return nettest::Eventually([&] {
      tp.Step(0.0);
      return pred();
    });
  }
  // A login that carries both secrets to `base`/`path`; returns whether an answer came.
  bool Login(const std::string& base, const std::string& path) {
    mgr->setAccountBaseURI(base);
    auto req = std::make_shared<Message::LoginREQ>();
    req->LoginType = static_cast<int32_t>(Message::ELoginType::LTPassword);
    req->Phone = "13800000000";
    req->Password = kPassword;
    req->Token = kToken;
    int calls = 0;
    bool answered = false;
    mgr->SendREQ<Message::LoginREQ, Message::LoginACK>(path, req, [&](std::shared_ptr<Message::LoginACK> a) {
      ++calls;
      answered = a != nullptr;
    });
    EXPECT_TRUE(FramesUntil([&] { return calls > 0; })) << path;
    return answered;
  }
  tests::TestPlayer tp;
  std::filesystem::path cert = tp.root() / "dev.crt", key = tp.root() / "dev.key";
  host::GameServer server{{0, 0, cert, key}};
  NetworkMgr* mgr = nullptr;
  std::vector<std::string> offline;
};

TEST_F(SecretsTest, NoLogLineAndNoFileButTheSecureStoreHoldsTheTokenOrThePassword) {
  LogCapture log;
  // Account requests: answered, refused by the server, and to a port where nothing listens.
  EXPECT_TRUE(Login(server.accountUrl(), "login"));
  EXPECT_FALSE(Login(server.accountUrl(), "no-such-path"));
  int closedPort;
  {
    tests::RawTcpServer gone;
    closedPort = gone.port();
  }
  EXPECT_FALSE(Login("https://127.0.0.1:" + std::to_string(closedPort), "login"));

  // The heartbeat: online with the token, a periodic beat, then offline with the token.
  NetworkMgr::setToken(kToken);
  mgr->ConnectHeartBeatServer();
  ASSERT_TRUE(FramesUntil([&] { return mgr->_startSendHeartBeat; }));
  tp.Step(11.0);  // past the 10 s interval
  ASSERT_TRUE(FramesUntil([&] { return server.heartbeats() >= 2; }));
  mgr->SendOfflineREQ(NetworkMgr::token());
  ASSERT_TRUE(FramesUntil([&] { return offline.size() == 2; }));
  // And the requests that fail on the client's side, while not connected.
  mgr->SendOnlineREQ(kToken);
  mgr->SendOfflineREQ(kToken);

  ASSERT_FALSE(log.entries().empty());
  for (const auto& e : log.entries())
    for (const char* secret : {kPassword, kToken, kAnsweredToken})
      EXPECT_EQ(e.text.find(secret), std::string::npos) << "level " << static_cast<int>(e.level) << ": " << e.text;

  // Files: only the secure store holds the token (and it does), the password is nowhere.
  EXPECT_EQ(NetworkMgr::token(), kToken);
  const auto store = tp.dataDir() / engine::SecureStore::kFileName;
  ASSERT_TRUE(std::filesystem::exists(store));
  EXPECT_NE(tests::ReadFile(store).find(kToken), std::string::npos);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tp.dataDir())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = tests::ReadFile(entry.path());
    EXPECT_EQ(text.find(kPassword), std::string::npos) << entry.path();
    if (entry.path() != store) {
      EXPECT_EQ(text.find(kToken), std::string::npos) << entry.path();
    }
  }
  EXPECT_GE(files, 2) << "the preferences and the secure store";
}

}  // namespace

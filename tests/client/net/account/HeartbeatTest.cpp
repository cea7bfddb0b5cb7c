// The online heartbeat against the development game server, on a manual clock: frames are
// stepped by hand; only the arrival of the server's answers is waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "engine/app/SecureStore.h"
#include "engine/core/SceneObject.h"
#include "gameserver/GameServer.h"
#include "net/Msg.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "support/TestPlayer.h"

namespace {

using engine::LogCapture;
using engine::LogLevel;
using namespace std::chrono_literals;

class HeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Start();
    auto object = engine::SceneObject::Create("Network");
    object->AddComponent<TCPNetworkMgr>();
    mgr = object->AddComponent<NetworkMgr>();
    mgr->Init("https://127.0.0.1:1", server.address(), 10.0f);
    NetworkMgr::onOffline().Add([this](const std::string& text) { offline.push_back(text); });
    TCPNetworkMgr::GamePeer()->EventSendMsg.Add([this](NetworkPeer*, uint32_t id) {
      if (id == 104) ++heartbeatsSent;
    });
    tp.Step();  // the components start
  }
  // Runs frames without moving the clock until `pred` holds (the server answers on its own time).
  bool FramesUntil(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      tp.Step(0.0);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void GoOnline(const std::string& token = "tok-1") {
    NetworkMgr::setToken(token);
    heartbeatsSent = 0;
    mgr->ConnectHeartBeatServer();
    ASSERT_TRUE(FramesUntil([&] { return mgr->_startSendHeartBeat; }));
    EXPECT_EQ(heartbeatsSent, 1);  // the one sent at once on the online answer
  }
  tests::TestPlayer tp;
  host::GameServer server;
  NetworkMgr* mgr = nullptr;
  std::vector<std::string> offline;
  int heartbeatsSent = 0;
};

TEST_F(HeartbeatTest, BeatsEveryIntervalOfRealTimeWhileConnected) {
  GoOnline();
  const double start = tp.player().time().realtimeSinceStartup();
  // The periodic heartbeat counts from the last periodic one (none yet: time 0).
  tp.Step(9.9 - start);
  EXPECT_EQ(heartbeatsSent, 1);
  tp.Step(0.1);
  EXPECT_EQ(heartbeatsSent, 2);
  tp.StepFrames(99, 0.1);  // 9.9 s later
  EXPECT_EQ(heartbeatsSent, 2);
  tp.Step(0.1);
  EXPECT_EQ(heartbeatsSent, 3);
  ASSERT_TRUE(FramesUntil([&] { return server.heartbeats() == 3; }));
  EXPECT_TRUE(offline.empty());
  // Game-time scaling does not slow it down.
  tp.player().time().setTimeScale(0.0);
  tp.Step(10.0);
  EXPECT_EQ(heartbeatsSent, 4);
}

TEST_F(HeartbeatTest, NoHeartbeatWhileTheConnectionIsDown) {
  GoOnline();
  server.DropClients();
  ASSERT_TRUE(FramesUntil([&] { return !offline.empty(); }));
  EXPECT_EQ(offline, std::vector<std::string>{"你已离线，请重新登录。"});
  tp.StepFrames(30, 1.0);
  EXPECT_EQ(heartbeatsSent, 1);
  EXPECT_EQ(offline.size(), 1u);  // the connection had closed by itself: one notification
}

// A server that stops answering (a dead link that TCP does not notice for minutes): a heartbeat
// unanswered for two intervals closes the connection, and the close gives the one offline notice;
// answered heartbeats never do, however long the game runs.
TEST_F(HeartbeatTest, AnUnansweredHeartbeatEndsTheConnectionWithOneNotice) {
  // Just over one interval of the clock (the interval is compared in single precision), then frames
  // until the server has the heartbeat and its answer (if any) has had time to come back over
  // loopback and be dispatched.
  auto beat = [&](int expected) {
    tp.Step(10.01);
    ASSERT_TRUE(FramesUntil([&] { return server.heartbeats() >= expected; }));
    const auto until = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < until) {
      tp.Step(0.0);
      std::this_thread::sleep_for(1ms);
    }
  };
  GoOnline();
  ASSERT_TRUE(FramesUntil([&] { return server.heartbeats() == 1; }));
  for (int n = 2; n <= 7; ++n) beat(n);  // answered heartbeats, many intervals long
  EXPECT_TRUE(offline.empty());
  EXPECT_TRUE(mgr->_startSendHeartBeat);

  server.SetHeartBeatAnswered(false);
  beat(8);  // unanswered from here on
  beat(9);  // one interval later: still waiting
  EXPECT_TRUE(offline.empty());
  EXPECT_TRUE(TCPNetworkMgr::GamePeer()->Ready());
  tp.Step(9.9);
  tp.Step(0.0);
  EXPECT_TRUE(offline.empty());
  tp.Step(0.1);  // just over two intervals since the first unanswered one
  ASSERT_TRUE(FramesUntil([&] { return !offline.empty(); }));
  EXPECT_EQ(offline, std::vector<std::string>{"你已离线，请重新登录。"});
  EXPECT_FALSE(mgr->_startSendHeartBeat);
  tp.StepFrames(30, 1.0);
  EXPECT_EQ(offline.size(), 1u);
  EXPECT_EQ(server.heartbeats(), 9);

  // Connecting again is the way back.
  server.SetHeartBeatAnswered(true);
  offline.clear();
  mgr->ConnectHeartBeatServer();
  ASSERT_TRUE(FramesUntil([&] { return mgr->_startSendHeartBeat; }));
  for (int i = 0; i < 4; ++i) beat(server.heartbeats() + 1);
  EXPECT_TRUE(offline.empty());
  EXPECT_TRUE(mgr->_startSendHeartBeat);
}

TEST_F(HeartbeatTest, AnOfflineNoticeComesTwice) {
  GoOnline();
  server.SendOfflineACK(1);
  ASSERT_TRUE(FramesUntil([&] { return !offline.empty(); }));
  EXPECT_EQ(offline, std::vector<std::string>{"相同用户登录。"});
  EXPECT_FALSE(mgr->_startSendHeartBeat);
  tp.Step(0.0);  // the close's own notification, a frame later
  EXPECT_EQ(offline, (std::vector<std::string>{"相同用户登录。", "你已离线，请重新登录。"}));
  tp.StepFrames(5, 0.0);
  EXPECT_EQ(offline.size(), 2u);
}

TEST_F(HeartbeatTest, ReconnectingAConnectedPeerStaysOnline) {
  struct Case {
    std::string what;
    std::function<void()> reconnect;
  };
  const std::vector<Case> cases = {
      {"ConnectHeartBeatServer again", [&] { mgr->ConnectHeartBeatServer(); }},
      {"the game peer's Reconnect", [] { TCPNetworkMgr::GamePeer()->Reconnect(); }},
      {"the manager's Reconnect", [] { TCPNetworkMgr::Reconnect(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mgr->DisconnectHeartBeatServer();  // from the previous case
    ASSERT_TRUE(FramesUntil([&] { return !mgr->_startSendHeartBeat; }));
    GoOnline();
    offline.clear();
    heartbeatsSent = 0;
    const int connections = server.connections();
    const int answered = server.heartbeats();
    c.reconnect();
    // Online again on the new connection: the online answer's heartbeat is sent and answered.
    ASSERT_TRUE(FramesUntil([&] { return server.heartbeats() > answered || !offline.empty(); }));
    tp.StepFrames(10, 0.0);  // anything the replaced connection left in the queue has had its turn
    EXPECT_EQ(offline, std::vector<std::string>{});
    EXPECT_EQ(heartbeatsSent, 1);
    EXPECT_EQ(server.connections(), connections + 1);
    EXPECT_TRUE(TCPNetworkMgr::GamePeer()->Ready());
    EXPECT_TRUE(mgr->_startSendHeartBeat);
  }
}

TEST_F(HeartbeatTest, OfflineTextsOfTheClientSide) {
  struct Case {
    std::string what;
    std::function<void()> act;
    std::vector<std::string> offline;
  };
  const std::vector<Case> cases = {
      {"a heartbeat while not connected", [&] { mgr->SendHeartBeatREQ(); }, {"未连接上服务器。"}},
      {"an online request while not connected", [&] { mgr->SendOnlineREQ("t"); }, {"未连接上服务器。"}},
      {"an empty token sends nothing", [&] { mgr->SendOfflineREQ(""); mgr->SendOnlineREQ(""); }, {}},
      {"a malformed heartbeat address",
       [&] {
         mgr->setHeartbeatBaseHost("127.0.0.1:port");
         mgr->ConnectHeartBeatServer();
       },
       {"连接服务器失败。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    offline.clear();
    c.act();
    EXPECT_EQ(offline, c.offline);
  }
  EXPECT_EQ(heartbeatsSent, 0);
}

TEST_F(HeartbeatTest, AFailedHeartbeatAnswerAndALeavingUser) {
  server.SetHeartBeatSuccess(false);
  NetworkMgr::setToken("tok-2");
  mgr->ConnectHeartBeatServer();
  // The answer's text, then the close's own notification.
  ASSERT_TRUE(FramesUntil([&] { return offline.size() == 2; }));
  EXPECT_EQ(offline, (std::vector<std::string>{"服务器未知错误。", "你已离线，请重新登录。"}));

  server.SetHeartBeatSuccess(true);
  offline.clear();
  GoOnline();
  mgr->SendOfflineREQ(NetworkMgr::token());  // the server answers with code 0
  ASSERT_TRUE(FramesUntil([&] { return offline.size() == 2; }));
  EXPECT_EQ(offline, (std::vector<std::string>{"你已离线，请重新登录。", "你已离线，请重新登录。"}));
}

TEST_F(HeartbeatTest, TheTokenLivesInTheSecureStoreAndIsNeverLogged) {
  EXPECT_EQ(NetworkMgr::token(), "");
  LogCapture log;
  GoOnline("secret-token-42");
  for (const auto& e : log.entries()) EXPECT_EQ(e.text.find("secret-token-42"), std::string::npos) << e.text;
  const auto file = tp.dataDir() / engine::SecureStore::kFileName;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_FALSE(tp.player().preferences().HasKey("TOKEN"));
  // A later run reads it back.
  tests::TestPlayer again(tests::TestPlayerOptions{"Android", {}, tp.dataDir()});
  EXPECT_EQ(NetworkMgr::token(), "secret-token-42");
}

}  // namespace

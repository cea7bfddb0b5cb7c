// The game connection and the account service over a bad link: the development game server in the
// servers' namespace, the client's own net code (the TCP manager, the heartbeat and the account
// requests) on the test's main thread inside the client's namespace, frames stepped with the real
// time that passed (the network takes real time; the heartbeat reads the player's clock).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "engine/core/SceneObject.h"
#include "gameserver/GameServer.h"
#include "net/Message.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "support/BadLink.h"
#include "support/Netns.h"
#include "tests/client/ui/UIFixture.h"

namespace tests {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class GameOverBadLink : public UIFixture, public ::testing::Test {
 protected:
  // 150 ms ± 50 ms each way: a round trip of 300 ms ± 100 ms.
  static constexpr LinkShape kLink{150, 50, 0.0};
  // A short heartbeat interval keeps the test short; the rule under test counts in intervals.
  static constexpr float kInterval = 2.0f;

  void SetUp() override {
    QM_REQUIRE_BADLINK();
    link.emplace(kLink);
    cert = tp.root() / "dev.crt";
    key = tp.root() / "dev.key";
    host::WriteDevelopmentCertificate(cert, key, {BadLink::kServerAddress});
    host::GameServerOptions options;
    options.cert = cert;
    options.key = key;
    options.host = BadLink::kServerAddress;
    server.emplace(options);
    InNetns(link->serverNetns(), [&] { server->Start(); });
    inClient.emplace(link->clientNetns());

    auto object = engine::SceneObject::Create("Network");
    object->AddComponent<TCPNetworkMgr>();
    mgr = object->AddComponent<NetworkMgr>();
    mgr->Init(server->accountUrl(), server->address(), kInterval);
    NetworkMgr::SetTrustedCaFile(cert.string());
    NetworkMgr::onOffline().Add([this](const std::string& text) { offline.push_back({text, Clock::now()}); });
    TCPNetworkMgr::GamePeer()->EventSendMsg.Add([this](NetworkPeer*, uint32_t id) {
      if (id == 104) ++heartbeatsSent;
    });
    Register("WaitView");
    last = Clock::now();
    tp.Step(0.0);  // the components start
  }

  void TearDown() override {
    if (mgr) mgr->DisconnectHeartBeatServer();
    inClient.reset();
    server.reset();
    link.reset();
  }

  // Frames with the real time that passed, until `done` holds or `seconds` have gone by.
  bool RunFor(double seconds, const std::function<bool()>& done = {}) {
    const auto start = Clock::now();
    while (Since(start) < seconds) {
      if (done && done()) return true;
      const auto now = Clock::now();
      tp.Step(std::chrono::duration<double>(now - last).count());
      last = now;
      std::this_thread::sleep_for(5ms);
    }
    return done && done();
  }

  struct Request {
    int calls = 0;
    std::shared_ptr<Message::BaseInfoACK> answer;
    double seconds = 0;
  };
  Request BaseInfo() {
    auto req = std::make_shared<Message::BaseInfoREQ>();
    req->Token = "tok-badlink";
    Request r;
    const auto t0 = Clock::now();
    mgr->SendREQ<Message::BaseInfoREQ, Message::BaseInfoACK>("baseinfo", req, [&](std::shared_ptr<Message::BaseInfoACK> a) {
      ++r.calls;
      r.answer = std::move(a);
    });
    r.seconds = Since(t0);
    return r;
  }

  std::optional<BadLink> link;
  std::filesystem::path cert, key;
  std::optional<host::GameServer> server;
  std::optional<NetnsScope> inClient;
  NetworkMgr* mgr = nullptr;
  struct Notice {
    std::string text;
    Clock::time_point at;
  };
  std::vector<Notice> offline;
  int heartbeatsSent = 0;  // by the client
  Clock::time_point last;
};

TEST_F(GameOverBadLink, HeartbeatsKeepItOnlineAPartitionTakesItOfflineOnceAndConnectingAgainBringsItBack) {
  NetworkMgr::setToken("tok-badlink");
  mgr->ConnectHeartBeatServer();
  // Connecting and the online exchange take two round trips (at most 0.8 s); 10 s is plenty.
  ASSERT_TRUE(RunFor(10, [&] { return mgr->_startSendHeartBeat; }));

  // Online over the slow link: every answer comes within a round trip, far inside the two
  // intervals a heartbeat may wait, so five intervals pass without a notice.
  const int before = server->heartbeats();
  RunFor(5 * kInterval);
  EXPECT_TRUE(offline.empty());
  EXPECT_TRUE(mgr->_startSendHeartBeat);
  EXPECT_GE(server->heartbeats() - before, 4);

  // A partition of 6 intervals. The first heartbeat left unanswered was sent at most one interval
  // after the partition began (or up to a round trip before it, its answer lost): the notice comes
  // two intervals after it, so between 2 intervals less 0.4 s and 3 intervals after the start
  // (and a frame).
  link->Partition(true);
  const auto cut = Clock::now();
  RunFor(6 * kInterval);
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].text, "你已离线，请重新登录。");
  const double after = std::chrono::duration<double>(offline[0].at - cut).count();
  EXPECT_GE(after, 2 * kInterval - 0.4);
  EXPECT_LE(after, 3 * kInterval + 0.5);
  EXPECT_FALSE(mgr->_startSendHeartBeat);
  const int whileCut = heartbeatsSent;

  // Healed: nothing happens by itself (offline stays offline, without a second notice, and sends
  // no heartbeat) ...
  link->Partition(false);
  RunFor(2 * kInterval);
  EXPECT_EQ(offline.size(), 1u);
  EXPECT_EQ(heartbeatsSent, whileCut);

  // ... until the game connects again, and is online as before.
  mgr->ConnectHeartBeatServer();
  ASSERT_TRUE(RunFor(10, [&] { return mgr->_startSendHeartBeat; }));
  const int back = server->heartbeats();
  RunFor(3 * kInterval);
  EXPECT_EQ(offline.size(), 1u);
  EXPECT_TRUE(mgr->_startSendHeartBeat);
  EXPECT_GE(server->heartbeats() - back, 2);
}

TEST_F(GameOverBadLink, AnAccountRequestDuringAPartitionEndsInItsBoundedTimeWithNoAnswer) {
  // Over the slow link the request is answered: TCP, TLS and the exchange take about three round
  // trips, each phase well inside its time-out.
  const Request first = BaseInfo();
  EXPECT_EQ(first.calls, 1);
  ASSERT_NE(first.answer, nullptr);
  EXPECT_EQ(first.answer->Nickname.value_or(""), "Demo Teacher");
  EXPECT_FALSE(ui->IsOpen("WaitView"));

  // Cut off: nothing comes back. The request ends when a phase waits its time-out, and at the
  // latest at its deadline (three phases); a little more is the main thread's own work.
  link->Partition(true);
  const Request cut = BaseInfo();
  EXPECT_EQ(cut.calls, 1);
  EXPECT_EQ(cut.answer, nullptr);
  EXPECT_GE(cut.seconds, NetworkMgr::kTimeoutMs / 1000.0 - 0.1);
  EXPECT_LE(cut.seconds, NetworkMgr::kDeadlineMs / 1000.0 + 0.5);
  EXPECT_FALSE(ui->IsOpen("WaitView"));
  // The waiting view was shown and closed for each request.
  EXPECT_EQ(Calls(), "WaitView:OnOpen:nil WaitView:OnClose WaitView:OnOpen:nil WaitView:OnClose");

  link->Partition(false);
  const Request healed = BaseInfo();
  EXPECT_EQ(healed.calls, 1);
  EXPECT_NE(healed.answer, nullptr);
}

}  // namespace
}  // namespace tests

// Network peers against a raw TCP server: the queue, one dispatch per poll, events, decoding.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "engine/app/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "net/JsonMessageReflector.h"
#include "net/Msg.h"
#include "net/NetworkPeer.h"
#include "net/TCPNetworkMgr.h"
#include "support/RawTcpServer.h"
#include "support/TestPlayer.h"

namespace {

using namespace nettest;
using engine::LogCapture;
using engine::LogLevel;
using NetworkCore::MessagePtr;
using tests::Packet;
using tests::RawTcpServer;

// What reached the peer's lists and the dispatcher, in order.
struct Trace {
  std::vector<std::string> lines;
  // The handlers capture this, so a Trace must stay at its address for as long as the peer can
  // raise events.
  void Attach(NetworkPeer& p) {
    // A null message is written as " -", so an entry without an object reads "reflect 7 -" and a
    // decoded one "reflect 200 TestMsg.Sample".
    p.EventReflectMessage.Add([this](NetworkPeer*, uint32_t id, MessagePtr m) {
      lines.push_back("reflect " + std::to_string(id) + (m ? " " + m->messageType().fullName : " -"));
    });
    p.EventSendMsg.Add([this](NetworkPeer*, uint32_t id) { lines.push_back("send " + std::to_string(id)); });
    p.EventRecvMsg.Add([this](NetworkPeer*, uint32_t id) { lines.push_back("recv " + std::to_string(id)); });
    p.EventConnectionNotReady.Add([this](NetworkPeer*) { lines.push_back("not ready"); });
  }
};

// Holds one peer that is not started yet. Handler calls go to `got` and the peer's own lists to
// `trace`, so a test can tell an entry that merely passed through from one that reached a handler.
class NetworkPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The types must be in the registration table before Init runs, because Init picks them from
    // there by namespace. TestDup and TestZero are not handed to Init here; the sending test
    // depends on that.
    RegisterTestTypes();
    reflector = JsonMessageReflector::GetInstance();
    reflector->Init("Msg", "MsgID", "ID");
    reflector->Init("TestMsg", "MsgID", "ID");
    peer = std::make_shared<NetworkPeer>("gs", reflector);
    trace.Attach(*peer);
    // The inner lambda copies `what`, since the parameter is gone by the time a message arrives.
    auto record = [this](std::string what) {
      return [this, what](const MessagePtr& m) { got.push_back(what + (m ? " object" : " absent")); };
    };
    // The last argument is the owner key under which a handler can be removed again; the address
    // of `got` serves for all four.
    peer->RegisterEvent(NetworkEvent::Connected, record("connected"), &got);
    peer->RegisterEvent(NetworkEvent::Closed, record("closed"), &got);
    peer->RegisterMessage<Sample>(record("sample"), &got);
    peer->RegisterMessage<Msg::OnlineACK>(record("online"), &got);
  }
  // Brings the peer to a live connection with an empty queue. The single entry waited for is the
  // Connected event; it is polled here so that later counts of `queued()` start from 0. A failed
  // ASSERT returns from this helper only, not from the calling test.
  void ConnectAndDrain() {
    peer->Start(server.address());
    ASSERT_TRUE(Eventually([&] { return peer->queued() == 1; }));
    ASSERT_TRUE(server.WaitForConnections(1));
    peer->Polling();
    ASSERT_EQ(got, std::vector<std::string>{"connected absent"});
    // Both records are emptied so that tests can compare whole lists and not just their tails.
    got.clear();
    trace.lines.clear();
  }
  // Members are destroyed in reverse order, so the fixture lets go of the peer before the server
  // it talks to, and of both before the player.
  tests::TestPlayer tp;
  RawTcpServer server;
  std::shared_ptr<JsonMessageReflector> reflector;
  std::shared_ptr<NetworkPeer> peer;
  Trace trace;
  std::vector<std::string> got;
};

// Start raises EventSendMsg with id 1 on the calling thread, so that line is checked without
// waiting. The Connected entry comes later from the socket and stays in the queue, which is why
// Ready() can already be true though no handler has run.
TEST_F(NetworkPeerTest, StartAnnouncesItselfBeforeAnyConnection) {
  peer->Polling();  // an empty queue raises nothing
  EXPECT_TRUE(trace.lines.empty());
  peer->Start(server.address());
  EXPECT_EQ(trace.lines, std::vector<std::string>{"send 1"});
  EXPECT_EQ(peer->Address(), server.address());
  EXPECT_EQ(peer->Name(), "gs");
  ASSERT_TRUE(Eventually([&] { return peer->queued() == 1; }));
  EXPECT_TRUE(peer->Ready());
}

// Waiting for both packets before the first poll is what proves the rule: with two entries queued,
// one poll delivers Sample alone, the second delivers OnlineACK, and a third finds nothing.
TEST_F(NetworkPeerTest, DispatchesOneEntryPerPollInArrivalOrder) {
  ConnectAndDrain();
  server.Write(Packet(200, R"({"Count":1})"));
  server.Write(Packet(101, R"({"Success":true})"));
  ASSERT_TRUE(Eventually([&] { return peer->queued() == 2; }));
  peer->Polling();
  EXPECT_EQ(got, std::vector<std::string>{"sample object"});
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"reflect 200 TestMsg.Sample", "recv 200"}));
  peer->Polling();
  EXPECT_EQ(got, (std::vector<std::string>{"sample object", "online object"}));
  peer->Polling();
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(NetworkPeerTest, UnknownIdsAndBadBodiesAreDroppedEmptyBodiesAreAbsent) {
  LogCapture log;
  ConnectAndDrain();
  struct Case {
    std::string what;
    std::vector<uint8_t> packet;
    std::vector<std::string> got;    // dispatcher calls
    std::vector<std::string> trace;  // the peer's lists
  };
  // The event case must stay last, because the check after the loop looks for its error text in a
  // log that is cleared at the start of each case.
  const std::vector<Case> cases = {
      {"unknown id with a body: logged and dropped", Packet(999, "{}"), {}, {}},
      {"undecodable body: logged and dropped", Packet(200, "{nope"), {}, {}},
      {"unknown id, empty body: dispatched without an object", Packet(999, ""), {}, {"reflect 999 -", "recv 999"}},
      {"registered id, empty body: absent object", Packet(200, ""), {"sample absent"}, {"reflect 200 -", "recv 200"}},
      {"an event id with a body: the event, no object", Packet(2, "{}"), {"closed absent"}, {"reflect 2 -", "recv 2"}},
  };
  // All cases share one connection, so a packet that is dropped must leave it open for the next
  // write.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    got.clear();
    trace.lines.clear();
    server.Write(c.packet);
    // Even a packet that ends up dropped takes a place in the queue first, so this wait fits every
    // case, and the poll has to remove the entry or the next wait would see two.
    ASSERT_TRUE(Eventually([&] { return peer->queued() == 1; }));
    peer->Polling();
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(trace.lines, c.trace);
    // The || binds tighter than ?:, so one error is expected for the two dropped cases, whose
    // trace is empty, and for the event with a body, whose packet starts with 2. The two cases
    // with empty bodies expect none.
    EXPECT_EQ(log.texts(LogLevel::Error).size(), c.trace.empty() || c.packet[0] == 2 ? 1u : 0u);
  }
  EXPECT_TRUE(log.Contains(LogLevel::Error, "暂时不支持事件消息传递参数"));
}

// Covers the send path from no socket at all to a connected one, then the two ways in which
// looking up a message id fails.
TEST_F(NetworkPeerTest, SendingEncodesAndAnnouncesTheMessage) {
  Sample s;
  s.Count = 5;
  peer->SendMsg(s);  // no socket yet: nothing at all
  EXPECT_TRUE(trace.lines.empty());
  ConnectAndDrain();
  peer->SendMsg(s);
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"reflect 200 TestMsg.Sample", "send 200"}));
  // Unset optionals are sent as null and not left out. The body has 48 bytes, and with the 6 bytes
  // ahead of it the server reads 54.
  const std::string body = R"({"Count":5,"Name":null,"Flag":false,"Note":null})";
  EXPECT_EQ(server.Read(6 + body.size()), Packet(200, body));
  // The namespace of First was never given to Init, so the lookup throws in the caller and nothing
  // is queued for later.
  EXPECT_THROW(peer->SendMsg(First{}), NetworkCore::KeyNotFoundError);
  // Init takes a namespace whose type declares id 0 without complaint; the id is refused only when
  // such a message is sent.
  reflector->Init("TestZero", "MsgID", "ID");
  try {
    peer->SendMsg(Zero{});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error when getting msgID:TestZero.Zero");
  }
}

// Differs from sending before Start, which raises nothing: here the peer still holds a socket, so
// "not ready" comes first and the usual reflect and send lines follow although no bytes leave. The
// queued Closed entry is not polled, so it adds no line.
TEST_F(NetworkPeerTest, SendingWhileNotConnectedIsAnnouncedAndDropped) {
  ConnectAndDrain();
  server.CloseClient();
  ASSERT_TRUE(Eventually([&] { return peer->queued() == 1; }));
  peer->SendMsg(Msg::HeartBeatREQ{});
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"not ready", "reflect 104 Msg.HeartBeatREQ", "send 104"}));
}

TEST_F(NetworkPeerTest, AClosedConnectionStaysHeldUntilReconnect) {
  ConnectAndDrain();
  server.CloseClient();
  ASSERT_TRUE(Eventually([&] { return peer->queued() == 1; }));
  peer->Polling();
  EXPECT_EQ(got, std::vector<std::string>{"closed absent"});
  EXPECT_FALSE(peer->Ready());
  peer->Start(server.address());  // still holds the closed socket
  // A negative check can only wait for a fixed time; 100 ms keeps it short. The count includes the
  // first connection, so 2 would mean that Start had connected again.
  EXPECT_FALSE(server.WaitForConnections(2, std::chrono::milliseconds(100)));
  peer->Stop();  // the socket had closed already: nothing is queued
  EXPECT_EQ(peer->queued(), 0u);
  // Reconnect takes no address and uses the one given to Start.
  peer->Reconnect();
  ASSERT_TRUE(server.WaitForConnections(2));
  ASSERT_TRUE(Eventually([&] { return peer->queued() == 1; }));
  peer->Polling();
  // `got` still holds "closed absent" from before, hence back() and not a comparison of the whole
  // list.
  EXPECT_EQ(got.back(), "connected absent");
  EXPECT_TRUE(peer->Ready());
}

// The Closed entry is there as soon as Stop returns, so no wait is needed, and Ready() drops at
// once. The handler still runs only from Polling, never from inside Stop.
TEST_F(NetworkPeerTest, StopQueuesAClosedEntryForALaterPoll) {
  ConnectAndDrain();
  peer->Stop();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(peer->queued(), 1u);
  EXPECT_FALSE(peer->Ready());
  peer->Polling();
  EXPECT_EQ(got, std::vector<std::string>{"closed absent"});
}

TEST_F(NetworkPeerTest, ReconnectWithoutAnAddressIsLogged) {
  LogCapture log;
  peer->Reconnect();
  EXPECT_TRUE(log.Contains(LogLevel::Error, "address is empty."));
}

// Needs no connection. Id 7 has no handler, so it shows in the lists alone, and `got` holds just
// the sample after both polls.
TEST_F(NetworkPeerTest, PostedEntriesAreDispatchedLikeArrivals) {
  peer->PostMessage(7);
  Sample s;
  s.Name = "posted";
  peer->PostMessage(200, s);
  peer->Polling();
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"reflect 7 -", "recv 7"}));
  peer->Polling();
  EXPECT_EQ(got, std::vector<std::string>{"sample object"});
}

// The addresses of a and b serve only as owner keys. One owner may add several callbacks to an id;
// Remove takes away the latest of them, so a, b, a2 becomes a, b.
TEST(MessageDispatcher, AddRemoveInvoke) {
  MessageDispatcher d;
  std::vector<std::string> calls;
  int a = 0, b = 0;
  d.Add(5, [&](const MessagePtr&) { calls.push_back("a"); }, &a);
  d.Add(5, [&](const MessagePtr&) { calls.push_back("b"); }, &b);
  d.Add(5, [&](const MessagePtr&) { calls.push_back("a2"); }, &a);
  d.Invoke(5, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a2"}));
  d.Remove(5, &a);  // the last of a's
  d.Remove(6, &a);  // unknown id: ignored
  calls.clear();
  d.Invoke(5, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  d.Remove(5, &a);
  d.Remove(5, &b);
  ASSERT_EQ(d.callbacks().count(5), 1u);  // the entry stays, empty
  EXPECT_TRUE(d.callbacks().at(5).empty());
  d.Invoke(5, nullptr);
  EXPECT_EQ(d.callbacks().count(5), 0u);  // ...until the next invoke removes it
  EXPECT_EQ(calls.size(), 2u);
}

// ---- the TCP network manager ----

class TCPNetworkMgrTest : public ::testing::Test {
 protected:
  // Adding the component comes first, since the tests then fetch the peers through the static
  // accessors. The scene object owns the component and `mgr` only points to it.
  void SetUp() override {
    mgr = engine::SceneObject::Create("Network")->AddComponent<TCPNetworkMgr>();
  }
  tests::TestPlayer tp;
  TCPNetworkMgr* mgr = nullptr;
};

TEST_F(TCPNetworkMgrTest, OneFrameDispatchesOneEntryOfEachPeer) {
  auto gs = TCPNetworkMgr::GamePeer();
  auto sync = TCPNetworkMgr::SyncPeer();
  ASSERT_TRUE(gs && sync);
  EXPECT_EQ(gs->Name(), "gs");
  EXPECT_EQ(sync->Name(), "sync");
  EXPECT_EQ(gs->reflector(), sync->reflector());
  std::vector<std::string> calls;
  gs->RegisterEvent(NetworkEvent::Closed, [&](const MessagePtr&) { calls.push_back("gs"); }, &calls);
  sync->RegisterEvent(NetworkEvent::Closed, [&](const MessagePtr&) { calls.push_back("sync"); }, &calls);
  // Two entries for each peer show the limit per frame: the first Step delivers one of each, game
  // peer first, and the second brings the total to 4.
  for (int i = 0; i < 2; ++i) {
    gs->PostMessage(2);
    sync->PostMessage(2);
  }
  tp.Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"gs", "sync"}));
  tp.Step();
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(TCPNetworkMgrTest, LogsEveryMessageThroughThePeers) {
  LogCapture log;
  RawTcpServer server;
  auto gs = TCPNetworkMgr::GamePeer();
  gs->Start(server.address());
  ASSERT_TRUE(Eventually([&] { return gs->queued() == 1; }));
  tp.Step();
  EXPECT_TRUE(log.Contains(LogLevel::Info, "[gs] Connected"));
  // Sending is logged during the call itself, so no Step is needed, whereas arrivals and events
  // are logged when a frame polls them.
  gs->SendMsg(Msg::HeartBeatREQ{});
  EXPECT_TRUE(log.Contains(LogLevel::Info, "[gs] Msg.HeartBeatREQ"));
  TCPNetworkMgr::SyncPeer()->PostMessage(77);  // no object to name: still logged
  tp.Step();
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Info, "[sync] 77"));
  // Close only queues the Closed entry of the connected peer; the next frame dispatches it and
  // writes the line.
  TCPNetworkMgr::Close();
  tp.Step();
  EXPECT_TRUE(log.Contains(LogLevel::Info, "[gs] Closed"));
}

// Peers that never connected have nothing to close, so no Closed entry may appear in either queue.
TEST_F(TCPNetworkMgrTest, CloseWithoutConnectionsOnlyLogs) {
  LogCapture log;
  TCPNetworkMgr::Close();
  EXPECT_TRUE(log.Contains(LogLevel::Info, "network shutdown"));
  EXPECT_EQ(TCPNetworkMgr::GamePeer()->queued(), 0u);
  EXPECT_EQ(TCPNetworkMgr::SyncPeer()->queued(), 0u);
}

TEST_F(TCPNetworkMgrTest, DisablingClosesBothConnections) {
  RawTcpServer server;
  auto gs = TCPNetworkMgr::GamePeer();
  gs->Start(server.address());
  // Waits for the socket and runs no frame, so the component is disabled without the test having
  // stepped past the connection.
  ASSERT_TRUE(Eventually([&] { return gs->Ready(); }));
  LogCapture log;
  mgr->setEnabled(false);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "network shutdown"));
  EXPECT_FALSE(gs->Ready());
  // Disabling also lets go of the socket, so the peer does not stay tied to a closed one.
  EXPECT_EQ(gs->socket(), nullptr);
}

}  // namespace

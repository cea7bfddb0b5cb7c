// The networking classes from Lua: a socket's callbacks reach the script on the main thread at
// the next frame, in order; peers, records and the account manager as scripts use them.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "NetTestSupport.h"
#include "NetworkCore/SocketRelay.h"
#include "engine/app/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/Lua.h"
#include "gameserver/GameServer.h"
#include "lua/LuaVM.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "support/RawTcpServer.h"
#include "support/TestPlayer.h"

namespace {

using engine::LogCapture;
using engine::LogLevel;
using nettest::Eventually;

// Runs Lua chunks against servers on loopback and checks what the scripts saw. A test's chunk
// registers callbacks that write to Lua globals; the socket threads then do their work, and
// tp.Step() runs the waiting callbacks on the test's own thread, after which the test reads the
// globals back. Nothing reaches a script between frames, so a wait for a script's result has to
// step frames inside its predicate, while a wait that must not run callbacks watches the log or
// the server instead.
class LuaNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As at start-up: the Lua environment exists before the services that keep script callbacks.
    env().Function("on_main_thread", [this] { return std::this_thread::get_id() == mainThread; });
    // The chunks use TCPNetworkMgr.GamePeer and NetworkMgr.Instance, so both components are added
    // and one frame is stepped before any test body runs.
    auto object = engine::SceneObject::Create("Network");
    object->AddComponent<TCPNetworkMgr>();
    object->AddComponent<NetworkMgr>();
    tp.Step();
  }
  engine::lua::LuaEnv& env() { return LuaVM::luaEnv(); }
  // Reads a Lua global by name, so a script has to leave its results in globals; a `local` of the
  // chunk cannot be read this way.
  template <class T>
  T Get(const std::string& name) {
    return env().Global().Get<T>(name);
  }
  tests::TestPlayer tp{tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}}};
  // The fixture is built on the thread that runs the test body, which is also the one that calls
  // tp.Step(), so this id stands for the main thread in on_main_thread.
  std::thread::id mainThread = std::this_thread::get_id();
};

// No frame is stepped until the connection has opened, carried two packets and closed. A single
// Step() then has to deliver all of it, in order.
TEST_F(LuaNetTest, SocketCallbacksArriveOnTheMainThreadAtTheNextFrameInOrder) {
  LogCapture log;
  tests::RawTcpServer server;
  // `removed` is added and taken off again before the socket connects, so a 'removed one' in the
  // final list would mean that Remove did not find the same function value.
  env().DoString(R"(
    calls = {}
    off_main = 0
    local function note(text)
      if not on_main_thread() then off_main = off_main + 1 end
      calls[#calls + 1] = text
    end
    socket = NetworkCore.ClientSocket()
    socket.EventConnected:Add(function() note('connected') end)
    socket.EventRecvPacket:Add(function(id, body) note(id .. ':' .. body) end)
    local removed = function() note('removed one') end
    socket.EventRecvPacket:Add(removed)
    socket.EventRecvPacket:Remove(removed)
    socket.EventClosed:Add(function(reason) note('closed ' .. reason) end)
    socket:Connect(')" + server.address() + R"(')
  )", "socket");
  ASSERT_TRUE(server.WaitForConnections(1));
  // Waits on the log, since the script's own 'connected' note cannot appear before a frame is
  // stepped.
  ASSERT_TRUE(Eventually([&] { return log.ContainsSubstring(LogLevel::Info, "HandleConnected #3"); }));
  server.Write(tests::Packet(11, "first"));
  server.Write(tests::Packet(12, "second"));
  server.CloseClient();
  // Once the close is logged, the events have already happened on the socket's side. The count of
  // 0 read next therefore shows that callbacks are held for the frame, not that they are merely
  // late.
  ASSERT_TRUE(Eventually([&] { return log.ContainsSubstring(LogLevel::Info, "Close #4"); }));
  EXPECT_EQ(env().DoString("return #calls", "count").As<int>(), 0) << "nothing runs on the socket's threads";
  tp.Step();
  EXPECT_EQ(env().DoString("return table.concat(calls, ',')", "calls").As<std::string>(),
            "connected,11:first,12:second,closed " + std::to_string(static_cast<int>(NetworkCore::NetworkReason::None)));
  EXPECT_EQ(Get<int>("off_main"), 0);
  EXPECT_EQ(env().DoString("return socket.IsConnected", "state").As<bool>(), false);
}

// Builds the list of "id:body" strings in C++ while sending and compares it with the list the
// script built, so a lost, repeated, swapped or damaged packet shows up at its index.
TEST_F(LuaNetTest, PacketsOverManyFramesReachTheScriptOnceEachInOrderAndKeepTheirBodies) {
  LogCapture log;
  tests::RawTcpServer server;
  env().DoString(R"(
    got = {}
    socket = NetworkCore.ClientSocket()
    socket.EventRecvPacket:Add(function(id, body) got[#got + 1] = id .. ':' .. body end)
    socket:Connect(')" + server.address() + R"(')
  )", "frames");
  ASSERT_TRUE(server.WaitForConnections(1));
  ASSERT_TRUE(Eventually([&] { return log.ContainsSubstring(LogLevel::Info, "HandleConnected #3"); }));
  // Batches of packets, each taken in frames of its own; the script keeps every body it got.
  const std::vector<int> batches = {3, 1, 500, 40};
  std::vector<std::string> expected;
  // Runs on across the batches, so ids and bodies follow the packet's place in the whole stream
  // and not its place in a batch.
  int next = 0;
  for (const int count : batches) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i, ++next) {
      // Packet 8 gets id 100 + 8 % 7 = 101 and the text "body 8" followed by 8 x's. Packets 5,
      // 102, 199 and so on have 5 as their remainder by 97 and get an empty body, which must still
      // reach the script as a packet. The 544 packets stay below 3000, so the bodies grow through
      // the whole run.
      const std::string body = next % 97 == 5 ? std::string() : "body " + std::to_string(next) + std::string(next % 3000, 'x');
      const auto packet = tests::Packet(static_cast<uint32_t>(100 + next % 7), body);
      bytes.insert(bytes.end(), packet.begin(), packet.end());
      expected.push_back(std::to_string(100 + next % 7) + ":" + body);
    }
    // The whole batch goes out in one write. TCP keeps no packet boundaries, so the client may
    // read several packets at once or only part of one.
    server.Write(bytes);
    // Compares with >= so that a packet delivered twice ends the wait and is then reported by the
    // exact size check below, rather than by a time-out here.
    ASSERT_TRUE(Eventually([&] {
      tp.Step(0.0);
      return env().DoString("return #got", "count").As<size_t>() >= expected.size();
    })) << env().DoString("return #got", "count").As<size_t>() << " of " << expected.size();
  }
  // One more frame, so that a surplus delivery still waiting would be counted too.
  tp.Step(0.0);
  const auto got = env().DoString("return got", "got").As<std::vector<std::string>>();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "packet " << i;
  // Drops the script's only reference after the stop; the frame that follows lets waiting
  // callbacks run before the server and the fixture go.
  env().DoString("socket:Stop() socket = nil", "stop");
  tp.Step(0.0);
}

// Stop and Connect are called while the socket's own connected callback is still running. The
// first connect plus 199 restarts make 200; the 200th callback does neither, so the socket must
// end up connected.
TEST_F(LuaNetTest, AScriptReconnectsASocketFromItsOwnConnectedCallback) {
  tests::RawTcpServer server;
  env().DoString(R"(
    connects = 0
    local address = ')" + server.address() + R"('
    socket = NetworkCore.ClientSocket()
    socket.EventConnected:Add(function()
      connects = connects + 1
      if connects < 200 then
        socket:Stop()
        socket:Connect(address)
      end
    end)
    socket:Connect(address)
  )", "reconnect");
  // Each round needs a frame to deliver its callback, so the predicate steps one per try and the
  // wait gets 30 seconds instead of the default 5.
  ASSERT_TRUE(Eventually([&] {
    tp.Step(0.0);
    return Get<int>("connects") == 200;
  }, std::chrono::seconds(30))) << Get<int>("connects") << " connects";
  EXPECT_TRUE(env().DoString("return socket.IsConnected", "state").As<bool>());
  env().DoString("socket:Stop() socket = nil collectgarbage()", "quit");
  tp.Step(0.0);
}

// A socket that no script variable refers to must still deliver its close, and must be released
// afterwards. One case never connects; the other loses its last reference and is closed by the
// server later.
TEST_F(LuaNetTest, AnUnreferencedSocketStaysUntilItsCloseIsDelivered) {
  int refusing;
  {
    // Only the port number outlives this scope. With its server gone, a connect to that port is
    // refused.
    tests::RawTcpServer gone;
    refusing = gone.port();
  }
  tests::RawTcpServer server;
  struct Case {
    std::string what;
    std::string address;
    NetworkCore::NetworkReason reason;
  };
  const std::vector<Case> cases = {
      {"connecting, then refused", "127.0.0.1:" + std::to_string(refusing), NetworkCore::NetworkReason::ConnectError},
      {"connected, then closed by the server", server.address(), NetworkCore::NetworkReason::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `s` is local to the do block and the callbacks touch only globals, so after the block
    // nothing in the script refers to the socket. Lua frees an object with a finalizer only in the
    // cycle after the finalizer has run, hence two collections.
    env().DoString(R"(
      closed = nil
      connected = false
      do
        local s = NetworkCore.ClientSocket()
        s.EventConnected:Add(function() connected = true end)
        s.EventClosed:Add(function(reason) closed = reason end)
        s:Connect(')" + c.address + R"(')
      end
      collectgarbage()
      collectgarbage()
    )", "unreferenced");
    // Only the case that the server closes gets as far as connecting; the refused one goes
    // straight to the wait for its close.
    if (c.reason == NetworkCore::NetworkReason::None) {
      ASSERT_TRUE(Eventually([&] {
        tp.Step(0.0);
        return Get<bool>("connected");
      }));
      // Collects again now that the connection is up, so the socket also has to survive a
      // collection between connecting and closing.
      env().DoString("collectgarbage() collectgarbage()", "gc");
      ASSERT_TRUE(server.WaitForConnections(1));
      server.CloseClient();
    }
    // Tests for nil and not for a value: the script resets `closed` to nil for each case, and any
    // reason, even 0, is non-nil once the callback has run.
    ASSERT_TRUE(Eventually([&] {
      tp.Step(0.0);
      return !env().DoString("return closed", "closed").IsNil();
    })) << "the socket went without its closed callback";
    EXPECT_EQ(Get<int>("closed"), static_cast<int>(c.reason));
    EXPECT_EQ(NetworkCore::SocketRelay::Current().kept(), 0u);  // and then it goes
  }
}

TEST_F(LuaNetTest, ScriptsDriveThePeersAndTheHeartbeat) {
  host::GameServer server;
  server.Start();
  // The handlers are registered before ConnectHeartBeatServer, so the connected event and the
  // first answer cannot slip past them. A Connected event carries no message, which the script
  // notes as 'connected nil'.
  env().DoString(R"(
    got = {}
    local peer = TCPNetworkMgr.GamePeer
    peer:RegisterEvent(NetworkEvent.Connected, function(m) got[#got + 1] = 'connected ' .. tostring(m) end)
    peer:RegisterMessage('Msg.OnlineACK', function(ack) got[#got + 1] = 'online ' .. tostring(ack.Success) end)
    NetworkMgr.onOffline:Add(function(text) got[#got + 1] = 'offline ' .. text end)
    NetworkMgr.token = 'lua-token'
    local mgr = NetworkMgr.Instance
    mgr:Init('https://127.0.0.1:1', ')" + server.address() + R"(', 10)
    mgr:ConnectHeartBeatServer()
  )", "peer");
  ASSERT_TRUE(Eventually([&] {
    tp.Step(0.0);
    return env().DoString("return #got", "n").As<int>() >= 2;
  }));
  EXPECT_EQ(env().DoString("return table.concat(got, ',')", "got").As<std::string>(), "connected nil,online true");
  // Copies the token back out of the request into `expect`, so the check at the end covers the
  // static property and the record's field in both directions.
  env().DoString(R"(
    local req = Msg.OfflineREQ()
    req.Token = NetworkMgr.token
    expect = req.Token
    TCPNetworkMgr.GamePeer:SendMsg(req)
  )", "send");
  // The list expected below ends with two offline entries, so the wait is for four in all;
  // stopping at three could read the list too early.
  ASSERT_TRUE(Eventually([&] {
    tp.Step(0.0);
    return env().DoString("return #got", "n").As<int>() >= 4;
  }));
  EXPECT_EQ(env().DoString("return table.concat(got, ',')", "got").As<std::string>(),
            "connected nil,online true,offline 你已离线，请重新登录。,offline 你已离线，请重新登录。");
  EXPECT_EQ(Get<std::string>("expect"), "lua-token");
}

// An account request without a callback is refused before anything is sent: a real server on
// loopback counts what arrives (and counts the request that does carry a callback).
TEST_F(LuaNetTest, AnAccountRequestWithANilCallbackLogsAndSendsNothing) {
  httplib::Server http;
  // Atomic because the handler runs on the HTTP server's threads while the test reads the count on
  // its own.
  std::atomic<int> arrived{0};
  http.Post("/login", [&](const httplib::Request&, httplib::Response& res) {
    ++arrived;
    res.set_content(R"({"Token":"t","ACKCode":0})", "application/json");
  });
  // Binding is separate from serving so that the port is known here, before the thread starts and
  // before the script gets its base address.
  const int port = http.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { http.listen_after_bind(); });
  env().DoString("base = 'http://127.0.0.1:" + std::to_string(port) + "'", "base");
  LogCapture log;
  env().DoString(R"(
    local mgr = NetworkMgr.Instance
    mgr.accountBaseURI = base
    local req = Message.LoginREQ()
    req.Phone = '13800000000'
    mgr:SendREQ('login', req, 'Message.LoginACK', nil)
  )", "nil callback");
  // Checked before any frame is stepped: the refusal is logged within the SendREQ call itself.
  EXPECT_EQ(log.Count(LogLevel::Error, "recieveCallback is null."), 1u);
  // Frames for a wrongly sent request to go out; it would make the final count of arrivals 2
  // instead of 1.
  tp.StepFrames(5, 0.0);
  // The same request with a callback arrives and is answered.
  env().DoString(R"(
    answered = nil
    NetworkMgr.Instance:SendREQ('login', Message.LoginREQ(), 'Message.LoginACK', function(ack) answered = ack.Token end)
  )", "callback");
  EXPECT_TRUE(Eventually([&] {
    tp.Step(0.0);
    return env().DoString("return answered ~= nil", "answered").As<bool>();
  }));
  EXPECT_EQ(Get<std::string>("answered"), "t");
  EXPECT_EQ(arrived.load(), 1) << "only the request with a callback reached the server";
  // stop() makes listen_after_bind return; without it the join would wait forever.
  http.stop();
  serving.join();
}

TEST_F(LuaNetTest, RecordsEnumerationsAndTablesAreBound) {
  struct Case {
    std::string expr;
    std::string value;
  };
  // Each expression is wrapped in tostring, so numbers, booleans, text and nil are all compared as
  // text. The last two are functions called on the spot: one shows that an unset text field reads
  // as nil ('3' .. 'nil'), the other reads a table, changes it, assigns it back whole and reads it
  // again.
  const std::vector<Case> cases = {
      {"NetworkCore.NetworkReason.ResoveHost", "8"},
      {"NetworkCore.ClientSocket.Stage.Ready", "3"},
      {"NetworkCore.ClientSocket.PacketHeaderSize", "6"},
      {"NetworkEvent.Closed", "2"},
      {"NetworkMgr.HttpVerb.DELETE", "3"},
      {"Message.ELoginError.LECUnknownError", "100"},
      {"Message.EVCType.VRegister", "3"},
      {"Message.LoginErrorInfo[9]", "帐号验证已过期,请重新登录"},
      {"Msg.HBError.HeartBeatError[4]", "同时在线人数已超过限制。"},
      {"Message.unknowError", "未知错误"},
      {"JsonMessageReflector.GetInstance():GetMessageName(104)", "Msg.HeartBeatREQ"},
      {"NetworkCore.ClientSocket.IsIP('10.0.0.5')", "true"},
      {"NetworkMgr.Instance.NeedHeartBeat", "false"},
      {"NetworkMgr.token", ""},
      {"(function() local r = Message.BaseInfoACK() r.Vip = 3 return r.Vip .. tostring(r.Nickname) end)()", "3nil"},
      {"(function() local t = Message.UpdateError t[12] = 'x' Message.UpdateError = t return Message.UpdateError[12] end)()", "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(env().DoString("return tostring(" + c.expr + ")", "expr").As<std::string>(), c.value) << c.expr;
}

}  // namespace

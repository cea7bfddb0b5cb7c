// The client socket against a raw TCP server on 127.0.0.1: framing, sending, closing, address forms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkCore/ClientSocket.h"
#include "engine/app/Log.h"
#include "support/RawTcpServer.h"
#include "support/StderrFile.h"

namespace {

using namespace std::chrono_literals;
using engine::LogCapture;
using engine::LogLevel;
using NetworkCore::ClientSocket;
using NetworkCore::NetworkReason;
using tests::Header;
using tests::Packet;
using tests::RawTcpServer;

// Everything a socket raised, gathered from its threads.
class Recorder {
 public:
  // The handlers keep `this` and are not removed here, so a Recorder must outlive whatever the
  // socket may still raise. Build it before Connect, or an early event could be missed.
  explicit Recorder(ClientSocket& s) {
    s.EventRecvPacket.Add([this](uint32_t id, ClientSocket::Stream body) {
      std::lock_guard lock(m_);
      // A null body is stored as "<absent>" so that it cannot pass for an empty one: the tests for
      // bare headers expect "" and would fail on a null stream.
      packets_.push_back({id, body ? body->ToString() : std::string("<absent>")});
      cv_.notify_all();
    });
    s.EventConnected.Add([this] {
      std::lock_guard lock(m_);
      ++connected_;
      cv_.notify_all();
    });
    s.EventClosed.Add([this](NetworkReason r) {
      std::lock_guard lock(m_);
      closed_.push_back(r);
      cv_.notify_all();
    });
  }
  struct Got {
    uint32_t id;
    std::string body;
    bool operator==(const Got&) const = default;
  };
  // Polls `pred` (which may use the accessors below) until it holds or the time-out passes.
  template <class P>
  bool WaitUntil(P pred, std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // `pred` runs without m_ held, because the accessors it calls lock m_ themselves and a
    // std::mutex is not recursive; taking the lock before the call would deadlock.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::unique_lock lock(m_);
      // The short wait makes this a poll. A notification that falls between the check and the wait
      // is lost, and predicates that look at the log get none at all, so both are picked up at the
      // next 5 ms round.
      cv_.wait_for(lock, 5ms);
    }
    return true;
  }
  bool WaitConnected() { return WaitUntil([&] { return connected() > 0; }); }
  bool WaitPackets(size_t n) { return WaitUntil([&] { return packets().size() >= n; }); }
  bool WaitClosed() { return WaitUntil([&] { return !closed().empty(); }); }
  // The accessors return copies made under the lock, so a test can compare a list while the
  // socket's threads go on adding to it.
  std::vector<Got> packets() {
    std::lock_guard lock(m_);
    return packets_;
  }
  std::vector<NetworkReason> closed() {
    std::lock_guard lock(m_);
    return closed_;
  }
  int connected() {
    std::lock_guard lock(m_);
    return connected_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Got> packets_;
  std::vector<NetworkReason> closed_;
  int connected_ = 0;
};

template <class T>
std::vector<T> Cat(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Waits (bounded) until the log holds `text`.
bool WaitForLog(const LogCapture& log, const std::string& text) {
  // 500 rounds of 10 ms bound the wait at about five seconds, the same as the default of
  // Recorder::WaitUntil.
  for (int i = 0; i < 500; ++i) {
    if (log.Contains(LogLevel::Info, text)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Threads of this process that work for client sockets (they name themselves "socket-...").
int SocketThreads() {
  int n = 0;
  std::error_code ec;
  // With the error code given, a directory that cannot be opened yields an empty range, and the
  // count is then 0.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread may end between the listing and this read; getline then fails and the thread is not
    // counted. rfind from position 0 matches only at the start of the name.
    if (std::getline(comm, name) && name.rfind("socket-", 0) == 0) ++n;
  }
  return n;
}

// Waits (bounded) until every socket thread has ended.
bool SocketThreadsEnd() {
  for (int i = 0; i < 500; ++i) {
    if (SocketThreads() == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A live connection for one test. The member order matters: rec subscribes to socket, so socket
// must be built first, and rec is destroyed before it.
struct Connected {
  RawTcpServer server;
  ClientSocket socket;
  Recorder rec{socket};
  Connected() {
    socket.Connect(server.address());
    // Both ends are awaited, since the client can see the connection complete before the server
    // has accepted it, and a test may write from the server at once. These are EXPECTs because
    // ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(rec.WaitConnected());
    EXPECT_TRUE(server.WaitForConnections(1));
  }
  // Stop has to run here, while rec still exists: the members are destroyed after this body, rec
  // first, and its handlers point into it.
  ~Connected() { socket.Stop(); }
};

TEST(ClientSocket, CutsTheStreamIntoPackets) {
  const std::string big(2000, 'x');
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    std::vector<Recorder::Got> expected;
  };
  // The length field counts the six header bytes, so 6 means no body. Lengths below 6 also give an
  // empty body, and the packet placed after them shows that no byte was skipped or taken twice.
  // The id 0xFFFFFFFF checks that ids stay unsigned.
  const std::vector<Case> cases = {
      {"size 6 is an empty body", Header(7, 6), {{7, ""}}},
      {"size 0 is an empty body, the next header follows", Cat({Header(8, 0), Packet(9, "ab")}), {{8, ""}, {9, "ab"}}},
      {"size 5 is an empty body, the next header follows", Cat({Header(8, 5), Packet(9, "cd")}), {{8, ""}, {9, "cd"}}},
      {"back-to-back packets", Cat({Packet(1000, "{}"), Packet(0xFFFFFFFF, "z")}), {{1000, "{}"}, {0xFFFFFFFF, "z"}}},
      {"a 2,000-byte body", Packet(10, big), {{10, big}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    Connected k;
    k.server.Write(c.bytes);
    ASSERT_TRUE(k.rec.WaitPackets(c.expected.size()));
    EXPECT_EQ(k.rec.packets(), c.expected);
    // Only the 2,000-byte body exceeds one read: the first takes 1,024 bytes, the second the
    // remaining 976. The size logged for the whole packet includes the header, hence 2006.
    if (c.expected.back().body == big) {
      EXPECT_TRUE(log.Contains(LogLevel::Info, "begin recv packet: 2000 needRecv: 1024"));
      EXPECT_TRUE(log.Contains(LogLevel::Info, "end recv packet: 2000 recvLen:1024"));
      EXPECT_TRUE(log.Contains(LogLevel::Info, "begin recv packet: 976 needRecv: 976"));
      EXPECT_TRUE(log.Contains(LogLevel::Info, "end recv packet: 976 recvLen:976"));
      EXPECT_TRUE(log.Contains(LogLevel::Info, "recv msgid:10 size: 2006"));
    }
  }
}

TEST(ClientSocket, ReassemblesAHeaderSplitAcrossSegments) {
  LogCapture log;
  Connected k;
  const auto p = Packet(42, "hello");
  // Four bytes are the whole id and nothing of the length. The log line awaited next proves that
  // they were read on their own; without that wait TCP could deliver both writes together and the
  // header would not be split.
  k.server.Write(std::vector<uint8_t>(p.begin(), p.begin() + 4));
  ASSERT_TRUE(WaitForLog(log, "end recv packet: 6 recvLen:4"));
  EXPECT_TRUE(k.rec.packets().empty());
  k.server.Write(std::vector<uint8_t>(p.begin() + 4, p.end()));
  ASSERT_TRUE(k.rec.WaitPackets(1));
  EXPECT_EQ(k.rec.packets(), (std::vector<Recorder::Got>{{42, "hello"}}));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "begin recv packet: 2 needRecv: 2"));
}

// The receive thread's lines as the log thread wrote them to the file, once there are `count`.
std::vector<std::string> ReceiveLines(const tests::StderrFile& file, size_t count) {
  std::vector<std::string> out;
  // The file is read afresh each round, so the list is cleared first to avoid duplicates. On a
  // time-out the lines found so far are returned, and the caller's comparison shows what is
  // lacking.
  for (int i = 0; i < 500; ++i) {
    engine::Log::Flush();
    out.clear();
    for (const auto& line : file.Lines())
      if (line.starts_with("begin recv packet") || line.starts_with("end recv packet") || line.starts_with("recv msgid"))
        out.push_back(line);
    // More lines than `count` also end the wait; they are returned too, so a surplus line fails
    // the caller's equality check.
    if (out.size() >= count) break;
    std::this_thread::sleep_for(10ms);
  }
  return out;
}

// A packet's lines when each of its reads gets all it asks for.
std::vector<std::string> WholeReads(uint32_t id, uint16_t size) {
  std::vector<std::string> out = {"begin recv packet: 6 needRecv: 6", "end recv packet: 6 recvLen:6",
                                  "recv msgid:" + std::to_string(id) + " size: " + std::to_string(size)};
  // The test for more than 6 keeps the unsigned subtraction from wrapping for lengths such as 5.
  // For size 2006, `left` starts at 2000 and the loop writes a pair of lines for 1024 and another
  // for 976.
  for (size_t left = size > 6 ? size - 6u : 0; left > 0;) {
    const size_t read = std::min<size_t>(left, ClientSocket::kRecvBufferSize);
    out.push_back("begin recv packet: " + std::to_string(left) + " needRecv: " + std::to_string(read));
    out.push_back("end recv packet: " + std::to_string(left) + " recvLen:" + std::to_string(read));
    left -= read;
  }
  return out;
}

// Packets already waiting are logged as one record each, the others line by line: the file holds
// the same lines in the same order either way, ending with the read that waits for the next one.
TEST(ClientSocket, TheReceiveLinesReadTheSameHoweverThePacketsCome) {
  const std::string big(2000, 'x');
  std::vector<uint8_t> burst;
  std::vector<std::string> burstLines;
  // Bodies run from 0 to 6 bytes. Ids ending in 3 get a bare header of length 5 and those ending
  // in 4 one of length 6, so short lengths are mixed in among ordinary packets.
  for (uint32_t i = 0; i < 40; ++i) {
    const std::string body(i % 7, 'b');
    const auto p = i % 10 == 3 ? Header(i, 5) : i % 10 == 4 ? Header(i, 6) : Packet(i, body);
    burst.insert(burst.end(), p.begin(), p.end());
    // The length is taken back from the packet's own bytes 4 and 5, low byte first, so that the
    // expected lines show the 5 of a short header as it was sent.
    const auto lines = WholeReads(i, static_cast<uint16_t>(p[4] | p[5] << 8));
    burstLines.insert(burstLines.end(), lines.begin(), lines.end());
  }
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines;  // without the last read, which waits for the next header
  };
  const std::vector<Case> cases = {
      {"forty packets at once", burst, burstLines},
      {"a body longer than the buffer, after a packet read whole", Cat({Packet(9, "a"), Packet(10, big)}),
       Cat({WholeReads(9, 7), WholeReads(10, 2006)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tests::StderrFile file;
    Connected k;
    // The thread must already be waiting for a header before the burst is written. This line is
    // also the first one of the expected list, because the file is compared from its beginning.
    ASSERT_EQ(ReceiveLines(file, 1), std::vector<std::string>{"begin recv packet: 6 needRecv: 6"});
    k.server.Write(c.bytes);
    auto expected = c.lines;
    expected.push_back("begin recv packet: 6 needRecv: 6");
    EXPECT_EQ(ReceiveLines(file, expected.size()), expected);
  }
  // A header in two parts: the lines before each wait are in the file while the thread waits.
  tests::StderrFile file;
  Connected k;
  const auto p = Packet(42, "hello");
  k.server.Write(std::vector<uint8_t>(p.begin(), p.begin() + 4));
  const std::vector<std::string> firstPart = {"begin recv packet: 6 needRecv: 6", "end recv packet: 6 recvLen:4",
                                              "begin recv packet: 2 needRecv: 2"};
  // The second part may be sent only after these three lines are in the file; that fixes where the
  // header is split and shows that the lines are not held back until the packet is complete.
  ASSERT_EQ(ReceiveLines(file, firstPart.size()), firstPart);
  k.server.Write(std::vector<uint8_t>(p.begin() + 4, p.end()));
  auto expected = firstPart;
  // The length 11 is 6 header bytes and 5 of "hello", so one body read of 5 follows, and then the
  // read for the next header.
  for (const char* line : {"end recv packet: 2 recvLen:2", "recv msgid:42 size: 11", "begin recv packet: 5 needRecv: 5",
                           "end recv packet: 5 recvLen:5", "begin recv packet: 6 needRecv: 6"})
    expected.push_back(line);
  EXPECT_EQ(ReceiveLines(file, expected.size()), expected);
}

TEST(ClientSocket, SendsOnePacketWithItsLengthAndId) {
  Connected k;
  const std::vector<uint8_t> body = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  k.socket.SendPacket(0x01020304, body);
  const auto got = k.server.Read(16);
  // Id and length go out low byte first: 0x01020304 becomes 04 03 02 01, and the length is 6 + 10
  // = 16, written 10 00.
  const std::vector<uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 0x10, 0x00, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(got, expected);
  // An empty body is a bare header; absent data sends nothing.
  k.socket.SendPacket(5, nullptr);
  k.socket.SendPacket(5, std::vector<uint8_t>{});
  EXPECT_EQ(k.server.Read(6), Header(5, 6));
}

TEST(ClientSocket, RefusesABodyLongerThanALengthCanSay) {
  LogCapture log;
  Connected k;
  // The limit is 65535 - 6 = 65529. One byte more would need a length of 65536, which does not fit
  // the 16-bit field.
  k.socket.SendPacket(1, std::vector<uint8_t>(ClientSocket::kMaxBodySize + 1, 'a'));
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Error, "65530 bytes is longer than 65529"));
  // The stream stays intact: the next packet is the first thing the server reads. The longest
  // body still fits.
  k.socket.SendPacket(3, std::vector<uint8_t>(ClientSocket::kMaxBodySize, 'b'));
  // 6 + 65529 bytes: exactly the longest packet, header included.
  const auto got = k.server.Read(65535);
  ASSERT_EQ(got.size(), 65535u);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 6), Header(3, 65535));
  EXPECT_TRUE(k.socket.IsConnected());
}

TEST(ClientSocket, SendsNothingBeforeTheConnectCompletes) {
  RawTcpServer server;
  ClientSocket socket;
  Recorder rec(socket);
  socket.Connect(server.address());
  socket.SendPacket(9, std::vector<uint8_t>{'e', 'a', 'r', 'l', 'y'});  // still connecting
  ASSERT_TRUE(rec.WaitConnected());
  ASSERT_TRUE(server.WaitForConnections(1));
  socket.SendPacket(10, std::vector<uint8_t>{'n', 'o', 'w'});
  // Nine bytes are one header and "now". Had the early packet been queued rather than dropped, its
  // bytes would come first and this would fail.
  EXPECT_EQ(server.Read(9), Packet(10, "now"));
  EXPECT_TRUE(rec.closed().empty());
  socket.Stop();
}

TEST(ClientSocket, StopRaisesOneManualClose) {
  LogCapture log;
  Connected k;
  ASSERT_TRUE(WaitForLog(log, "begin recv packet: 6 needRecv: 6"));  // the receive thread blocks
  k.socket.Stop();
  ASSERT_TRUE(k.rec.WaitClosed());
  // The receive thread wakes from the shutdown and tries to close too: it finds nothing.
  ASSERT_TRUE(k.rec.WaitUntil([&] { return log.Count(LogLevel::Info, "Close #1 " + std::to_string(k.server.port())) >= 2; }));
  // A further Stop on a closed socket must raise nothing; the comparison below expects exactly one
  // entry, although closing was tried more than once.
  k.socket.Stop();
  EXPECT_EQ(k.rec.closed(), std::vector<NetworkReason>{NetworkReason::ManualClose});
  EXPECT_FALSE(k.socket.IsConnected());
  EXPECT_EQ(k.socket.GetStage(), ClientSocket::Stage::None);
}

TEST(ClientSocket, ThePeerClosingRaisesNoneAndTheSocketConnectsAgain) {
  Connected k;
  k.server.CloseClient();
  ASSERT_TRUE(k.rec.WaitClosed());
  EXPECT_EQ(k.rec.closed(), std::vector<NetworkReason>{NetworkReason::None});
  // The same socket and Recorder are used again. The Recorder's counter is not reset, so the
  // second connection is the one that brings it to 2.
  k.socket.Connect(k.server.address());
  ASSERT_TRUE(k.rec.WaitUntil([&] { return k.rec.connected() == 2; }));
  // The server has to have accepted the new connection before it writes, as the earlier client is
  // closed.
  ASSERT_TRUE(k.server.WaitForConnections(2));
  k.server.Write(Packet(77, "again"));
  ASSERT_TRUE(k.rec.WaitPackets(1));
  EXPECT_EQ(k.rec.packets().back(), (Recorder::Got{77, "again"}));
}

TEST(ClientSocket, ASecondConnectIsIgnored) {
  LogCapture log;
  Connected k;
  k.socket.Connect(k.server.address());
  // The one line comes from the first Connect in the fixture; a second would mean that the
  // repeated call had gone on past its check.
  EXPECT_EQ(log.Count(LogLevel::Info, "Connect #2 " + k.server.address()), 1u);
  // This wait is expected to run out, so it is kept to 100 ms.
  EXPECT_FALSE(k.server.WaitForConnections(2, 100ms));
}

TEST(ClientSocket, SplitsAddressesAndRecognisesIPs) {
  struct Split {
    std::string address;
    bool valid;
    std::string host;
    int32_t port;
  };
  // Only the first two pieces count, so "host:1:2" has port 1. A negative port is still split as
  // valid, while text without a colon is reported through `valid` and does not throw.
  for (const auto& c : std::vector<Split>{{"10.0.0.5:7000", true, "10.0.0.5", 7000},
                                          {"host:1:2", true, "host", 1},
                                          {"h:-5", true, "h", -5},
                                          {"nocolon", false, "", 0},
                                          {"", false, "", 0}}) {
    SCOPED_TRACE(c.address);
    const auto s = ClientSocket::SpliteAddress(c.address);
    EXPECT_EQ(s.valid, c.valid);
    EXPECT_EQ(s.host, c.host);
    EXPECT_EQ(s.port, c.port);
  }
  // No digits, trailing letters and a number too big for 32 bits all give the same exception type,
  // so a caller needs to catch only one.
  for (const std::string bad : {"h:x", "h:", "h:12a", "h:99999999999"}) {
    EXPECT_THROW(ClientSocket::SpliteAddress(bad), std::invalid_argument) << bad;
  }
  struct Ip {
    std::string host;
    bool ip;
  };
  for (const auto& c : std::vector<Ip>{{"10.0.0.5", true},
                                       {"0.0.0.0", true},
                                       {"255.255.255.255", true},
                                       {"10.0.0", false},
                                       {"10.0.0.256", false},
                                       {"10.0.0.-1", false},
                                       {"10.0.0.5.6", false},
                                       {"a.b.c.d", false},
                                       {"example.com", false},
                                       {"", false}}) {
    EXPECT_EQ(ClientSocket::IsIP(c.host), c.ip) << c.host;
  }
  EXPECT_TRUE(ClientSocket::IsIPVN("1:2:3:4:5:6:7:65535", false));
  EXPECT_FALSE(ClientSocket::IsIPVN("1:2:3:4:5:6:7:65536", false));
}

TEST(ClientSocket, TakesTheDirectPathOnlyForIPv4Literals) {
  RawTcpServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string address;
    bool lookup;
    std::vector<NetworkReason> closed;  // after the attempt settles; empty: connected
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, false, {}},
      {"localhost:" + port, true, {}},
      {"127.0.0.256:" + port, true, {NetworkReason::ResoveHost}},
      {"no-such-host.invalid:" + port, true, {NetworkReason::ResoveHost}},
      {"127.0.0.1:" + port + ":extra", false, {}},
      {"127.0.0.1:70000", false, {NetworkReason::ConnectError}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    LogCapture log;
    ClientSocket socket;
    Recorder rec(socket);
    socket.Connect(c.address);
    // Either outcome ends the wait, so a wrong one fails at the checks below and not by time-out.
    ASSERT_TRUE(rec.WaitUntil([&] { return rec.connected() > 0 || !rec.closed().empty(); }));
    EXPECT_EQ(log.Contains(LogLevel::Info, "BeginGetHostEntry #1"), c.lookup);
    EXPECT_EQ(rec.closed(), c.closed);
    EXPECT_EQ(rec.connected(), c.closed.empty() ? 1 : 0);
    // Stop comes after the checks because it would add a ManualClose to the list of a connected
    // case.
    socket.Stop();
  }
}

TEST(ClientSocket, AnAddressWithoutPortOrWithABadPort) {
  LogCapture log;
  ClientSocket socket;
  Recorder rec(socket);
  // Without a port the attempt ends inside Connect: it is logged as a close, yet no closed event
  // reaches the Recorder.
  socket.Connect("127.0.0.1");
  EXPECT_EQ(socket.port(), 0);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Close #1 0"));
  EXPECT_FALSE(log.Contains(LogLevel::Info, "Close #2 0"));
  // The exception must leave no trace of the attempt: the stage is None and the address is empty
  // afterwards.
  EXPECT_THROW(socket.Connect("127.0.0.1:http"), std::invalid_argument);
  EXPECT_EQ(socket.GetStage(), ClientSocket::Stage::None);
  EXPECT_TRUE(socket.Address().empty());
  EXPECT_TRUE(rec.closed().empty());
}

TEST(ClientSocket, StopBeforeTheConnectCompletesEndsTheAttemptOnce) {
  RawTcpServer server;
  // The name goes through the host lookup and the literal connects directly, so Stop is tried
  // against both kinds of attempt. Each must give a single ManualClose, with no second reason from
  // the work that was cut short.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    ClientSocket socket;
    Recorder rec(socket);
    socket.Connect(host + ":" + std::to_string(server.port()));
    socket.Stop();
    ASSERT_TRUE(rec.WaitClosed());
    // The cancelled attempt never connects afterwards.
    EXPECT_FALSE(rec.WaitUntil([&] { return rec.connected() > 0; }, 200ms));
    EXPECT_EQ(rec.closed(), std::vector<NetworkReason>{NetworkReason::ManualClose});
    EXPECT_EQ(socket.GetStage(), ClientSocket::Stage::None);
  }
}

TEST(ClientSocket, ARefusedConnectClosesWithConnectError) {
  // The port is borrowed from a server that is destroyed at the end of the block, so nothing
  // should be listening there when the socket connects.
  int port;
  {
    RawTcpServer gone;
    port = gone.port();
  }
  LogCapture log;
  ClientSocket socket;
  Recorder rec(socket);
  socket.Connect("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(rec.WaitClosed());
  EXPECT_EQ(rec.closed(), std::vector<NetworkReason>{NetworkReason::ConnectError});
  EXPECT_TRUE(log.ContainsSubstring(LogLevel::Info, "EndConnect exception "));
}

TEST(ClientSocket, TheLastOwnerMayLetGoInsideItsClosedCallback) {
  int refusing;
  {
    RawTcpServer gone;
    refusing = gone.port();
  }
  RawTcpServer server;
  struct Case {
    std::string what;
    std::string address;
    NetworkReason reason;
  };
  const std::vector<Case> cases = {
      {"a refused connect, on the worker thread", "127.0.0.1:" + std::to_string(refusing), NetworkReason::ConnectError},
      {"the server closing, on the receive thread", server.address(), NetworkReason::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto owner = std::make_shared<ClientSocket>();
    std::atomic<bool> connected{false};
    // -1 is no reason used here, whereas None is 0, so the wait below can tell "not closed yet"
    // from a close with None.
    std::atomic<int> dropped{-1};
    owner->EventConnected.Add([&] { connected = true; });
    // `owner` is captured by reference. A copy in the handler would be another owner, and the
    // reset would then not destroy the socket.
    owner->EventClosed.Add([&](NetworkReason r) {
      owner.reset();  // the last owner: the socket goes on the thread that is closing it
      dropped = static_cast<int>(r);
    });
    owner->Connect(c.address);
    if (c.reason == NetworkReason::None) {
      // The server can only close a connection it has accepted, so this case waits for both ends
      // first. The refused case never connects and skips the block.
      for (int i = 0; i < 500 && !connected; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(connected);
      ASSERT_TRUE(server.WaitForConnections(1));
      server.CloseClient();
    }
    for (int i = 0; i < 500 && dropped < 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(dropped.load(), static_cast<int>(c.reason));
    // A thread cannot join itself, so the one that destroyed the socket has to finish on its own;
    // counting the named threads shows that none stays behind.
    EXPECT_TRUE(SocketThreadsEnd()) << SocketThreads() << " socket threads left";
  }
}

TEST(ClientSocket, ConnectedWithoutSubscribersIsLogged) {
  LogCapture log;
  RawTcpServer server;
  ClientSocket socket;
  // No Recorder is attached, as the empty subscriber list is the case under test; progress is
  // followed through the server and the log instead.
  socket.Connect(server.address());
  ASSERT_TRUE(server.WaitForConnections(1));
  ASSERT_TRUE(WaitForLog(log, "Connected message missing receiver!!"));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "HandleConnected #3 " + std::to_string(server.port())));
  socket.Stop();
}

}  // namespace

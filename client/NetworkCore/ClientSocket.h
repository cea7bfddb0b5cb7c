// One TCP connection to a game server carrying length-framed packets: a 6-byte header (message
// id, unsigned 32-bit little-endian; the whole packet's length, unsigned 16-bit little-endian)
// and the body. Host lookup and connect complete on the socket's worker thread; once connected a
// dedicated receive thread cuts the stream into packets and raises EventRecvPacket; sending is
// synchronous on the caller's thread. Callbacks run on the thread that raises them.
//
// Everything the socket's threads touch lives in a core they hold themselves (ClientSocket.cpp
// says which thread owns what); the ClientSocket is the owner's handle on it. Destroying the
// ClientSocket, on any thread and also inside one of its own callbacks, asks the core to stop:
// the connection closes without a callback, and the core goes when its last thread lets go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NetworkCore/CallbackList.h"
#include "NetworkCore/MemoryStream.h"
#include "NetworkCore/NetworkReason.h"
#include "NetworkCore/PacketHeader.h"

namespace NetworkCore {

class ClientSocket : public std::enable_shared_from_this<ClientSocket> {
  struct Core;
  std::shared_ptr<Core> core_;  // first: the callback lists below refer into it

 public:
  static constexpr int PacketHeaderSize = 6;
  // The longest body a 16-bit packet length can describe.
  static constexpr size_t kMaxBodySize = 65535 - PacketHeaderSize;
  static constexpr size_t kRecvBufferSize = 1024;

  enum class Stage : int32_t { None = 0, GettingHostEntry = 1, BeginConnect = 2, Ready = 3 };

  using Stream = std::shared_ptr<MemoryStream>;

  struct SplitAddress {
    std::string host;
    int32_t port = 0;
    bool valid = false;
  };

  ClientSocket();
  // Asks for a stop: no closed callback is raised. Outside the socket's own callbacks it then
  // waits for the socket's threads to end (they have been woken), so none outlives it; inside
  // one it returns at once and the threads end on their own, the last one freeing the core.
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  CallbackList<uint32_t, Stream>& EventRecvPacket;
  CallbackList<NetworkReason>& EventClosed;
  CallbackList<>& EventConnected;
  // Kept for scripts; the connect sequence has no time-out of its own.
  std::atomic<int32_t> _timeoutSecond{5000};

  // Starts connecting to "host:port" and returns at once. A port piece that is not a number
  // throws std::invalid_argument and changes nothing.
  void Connect(const std::string& address);
  // Frames `data` under `msgID` and writes it on the calling thread. Nothing happens when not
  // connected or without data; a body longer than kMaxBodySize is refused with a logged error.
  void SendPacket(uint32_t msgID, const std::vector<uint8_t>* data);
  void SendPacket(uint32_t msgID, const std::vector<uint8_t>& data) { SendPacket(msgID, &data); }
  void Stop();

  // While paused the receive thread reads nothing more (after the packet it is delivering), so
  // the server's sends wait on TCP's window; a close still wakes it. For a subscriber whose
  // queue is full. Any thread.
  void SetReceivePaused(bool paused);

  bool IsConnected() const;
  // Connected or connecting: a close is still to come.
  bool InFlight() const;
  std::string Address() const;
  int32_t port() const;

  static SplitAddress SpliteAddress(const std::string& address);
  static bool IsIP(const std::string& host);
  static bool IsIPVN(const std::string& host, bool checkIsIPV4);

  Stage GetStage() const;
  void SetStage(Stage stage);
  bool IsThreadRunning() const;
  void SetThreadRunning(bool running);

  // Closes the connection (or cancels the lookup in progress) and raises EventClosed once.
  void Close(NetworkReason reason);
};

}  // namespace NetworkCore

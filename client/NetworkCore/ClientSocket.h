// One TCP connection to a game server carrying length-framed packets: a 6-byte header (message
// id, unsigned 32-bit little-endian; the whole packet's length, unsigned 16-bit little-endian)
// and the body. Host lookup and connect complete on the socket's worker thread; once connected a
// dedicated receive thread cuts the stream into packets and raises EventRecvPacket; sending is
// synchronous on the caller's thread. Callbacks run on the thread that raises them.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NetworkCore/CallbackList.h"
#include "NetworkCore/MemoryStream.h"
#include "NetworkCore/NetworkReason.h"
#include "NetworkCore/PacketHeader.h"
#include "NetworkCore/ReceiveArena.h"

namespace NetworkCore {

class ClientSocket : public std::enable_shared_from_this<ClientSocket> {
 public:
  static constexpr int PacketHeaderSize = 6;
  // The longest body a 16-bit packet length can describe.
  static constexpr size_t kMaxBodySize = 65535 - PacketHeaderSize;
  static constexpr size_t kRecvBufferSize = 1024;

  enum class Stage : int32_t { None = 0, GettingHostEntry = 1, BeginConnect = 2, Ready = 3 };

  using Stream = std::shared_ptr<MemoryStream>;
  struct Handle;
  using HandlePtr = std::shared_ptr<Handle>;

  // A read in progress: bytes still wanted, the stream that gathers them, what to call with the
  // filled stream, and a value passed through (the parsed header while a body is read).
  struct AsyncData {
    size_t Size = 0;
    ClientSocket::Stream Stream;
    bool (ClientSocket::*Callback)(const HandlePtr&, ClientSocket::Stream&, const std::optional<PacketHeader>&) = nullptr;
    std::optional<PacketHeader> Tag;
  };

  struct SplitAddress {
    std::string host;
    int32_t port = 0;
    bool valid = false;
  };

  ClientSocket();
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  CallbackList<uint32_t, Stream> EventRecvPacket;
  CallbackList<NetworkReason> EventClosed;
  CallbackList<> EventConnected;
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

  bool IsConnected() const;
  std::string Address() const;
  int32_t port() const { return _port.load(); }

  static SplitAddress SpliteAddress(const std::string& address);
  static bool IsIP(const std::string& host);
  static bool IsIPVN(const std::string& host, bool checkIsIPV4);

  Stage GetStage() const;
  void SetStage(Stage stage);
  bool IsThreadRunning() const;
  void SetThreadRunning(bool running);

  // Closes the connection (or cancels the lookup in progress) and raises EventClosed once.
  void Close(NetworkReason reason);

 private:

  void EnsureWorker();
  void ConnectWrap(const std::string& host, uint64_t attempt);
  void BeginGetHostEntry(const std::string& host, uint64_t attempt);
  void HandleBeginGetHostEntry(uint64_t attempt, const asio::error_code& ec,
                               const asio::ip::tcp::resolver::results_type& results);
  void BeginConnect(std::vector<asio::ip::tcp::endpoint> addresses, int32_t port, uint64_t attempt);
  void HandleConnected(const HandlePtr& handle, const asio::error_code& ec);
  void IOThreadRecv(HandlePtr handle);
  bool ReadHeader(const HandlePtr& handle);
  // Each returns false when the read ended the connection.
  bool StartReadPacket(const HandlePtr& handle, size_t size, decltype(AsyncData::Callback) callback,
                       std::optional<PacketHeader> tag);
  bool AsyncReadPacket(const HandlePtr& handle, AsyncData& data);
  bool HandleReadHeader(const HandlePtr& handle, Stream& stream, const std::optional<PacketHeader>& tag);
  bool HandleReadBody(const HandlePtr& handle, Stream& stream, const std::optional<PacketHeader>& tag);
  void DoRecvPacket(uint32_t msgID, Stream stream);
  // Closes only while `expected` is still the connection (a late close of an old connection
  // leaves a newer one alone).
  void CloseConnection(NetworkReason reason, const HandlePtr& expected);
  void CloseLocked(NetworkReason reason, const HandlePtr* expected);
  HandlePtr socket() const;
  void setSocket(HandlePtr handle);
  // Whether `handle` is still the connection, without copying it (the receive loop asks per chunk;
  // a handle the caller holds cannot be freed, so its address cannot come back for another one).
  bool isCurrent(const HandlePtr& handle) const { return current_.load(std::memory_order_acquire) == handle.get(); }

  HandlePtr _socket;
  mutable std::mutex _socketGuard;
  std::atomic<const Handle*> current_{nullptr};  // _socket's address, written with it
  Stage _stage = Stage::None;
  mutable std::recursive_mutex _stageGuard;
  std::string _address;
  mutable std::mutex _addressGuard;
  std::atomic<int32_t> _port{0};
  bool _threadRunning = false;
  mutable std::recursive_mutex _threadRunningGurad;
  std::atomic<bool> threadRunningNow_{false};  // _threadRunning, for the receive loop's test per packet
  std::vector<uint8_t> _recvBuffer;
  Stream headerStream_;  // used only by the receive thread
  CallbackList<uint32_t, Stream>::Cache recvHandlers_;  // EventRecvPacket as the receive thread saw it
  ReceiveArena recvArena_;  // the bodies' memory, cut by the receive thread
  std::recursive_mutex _closeGuard;

  // Each connect attempt has a number; completions of an older attempt are ignored.
  std::atomic<uint64_t> attempt_{0};
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::unique_ptr<asio::ip::tcp::resolver> resolver_;
  std::thread ioThread_;
  std::mutex workerGuard_;
  std::thread recvThread_;
  std::mutex recvThreadGuard_;
};

}  // namespace NetworkCore

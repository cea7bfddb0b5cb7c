#include "NetworkCore/ClientSocket.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "engine/app/Log.h"

namespace NetworkCore {

using engine::Log;
using asio::ip::tcp;

// The OS socket of one connection attempt. The descriptor is closed when the last holder lets go
// (the receive thread keeps its connection's handle), so a close on another thread never frees
// a descriptor number that a blocked receive still uses.
struct ClientSocket::Handle {
  explicit Handle(asio::io_context& io) : sock(io) {}
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  tcp::socket sock;                // owns the descriptor until the connect completes
  int fd = -1;                     // owned here once connected; set before `connected` turns true
  std::atomic<bool> connected{false};
};

namespace {

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return pieces;
}

// A decimal signed 32-bit integer, the whole text.
std::optional<int32_t> ParseInt32(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

void WriteLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void WriteLe16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// The worker thread, idle once connected, prepares the receive arena's slabs.
ClientSocket::ClientSocket()
    : _recvBuffer(kRecvBufferSize), recvArena_([this](std::function<void()> task) { asio::post(io_, std::move(task)); }) {}

ClientSocket::~ClientSocket() {
  // Silent: the owners are going, so nobody hears a closed callback any more.
  if (HandlePtr h = socket()) {
    if (h->connected.exchange(false)) ::shutdown(h->fd, SHUT_RDWR);
  }
  SetThreadRunning(false);
  setSocket(nullptr);
  {
    std::lock_guard lock(workerGuard_);
    work_.reset();
    io_.stop();
  }
  const auto self = std::this_thread::get_id();
  for (std::thread* t : {&ioThread_, &recvThread_}) {
    if (!t->joinable()) continue;
    if (t->get_id() == self) {
      t->detach();
    } else {
      t->join();
    }
  }
  resolver_.reset();
}

ClientSocket::HandlePtr ClientSocket::socket() const {
  std::lock_guard lock(_socketGuard);
  return _socket;
}

void ClientSocket::setSocket(HandlePtr handle) {
  std::lock_guard lock(_socketGuard);
  _socket = std::move(handle);
  current_.store(_socket.get(), std::memory_order_release);
}

ClientSocket::Stage ClientSocket::GetStage() const {
  std::lock_guard lock(_stageGuard);
  return _stage;
}

void ClientSocket::SetStage(Stage stage) {
  std::lock_guard lock(_stageGuard);
  _stage = stage;
}

bool ClientSocket::IsThreadRunning() const {
  std::lock_guard lock(_threadRunningGurad);
  return _threadRunning;
}

void ClientSocket::SetThreadRunning(bool running) {
  std::lock_guard lock(_threadRunningGurad);
  _threadRunning = running;
  threadRunningNow_.store(running, std::memory_order_release);
}

bool ClientSocket::IsConnected() const {
  HandlePtr h = socket();
  return h && h->connected.load();
}

std::string ClientSocket::Address() const {
  std::lock_guard lock(_addressGuard);
  return _address;
}

void ClientSocket::EnsureWorker() {
  std::lock_guard lock(workerGuard_);
  if (ioThread_.joinable()) return;
  work_.emplace(io_.get_executor());
  resolver_ = std::make_unique<tcp::resolver>(io_);
  ioThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "socket-worker");
    io_.run();
  });
}

// ---- Connect ------------------------------------------------------------------------------------

ClientSocket::SplitAddress ClientSocket::SpliteAddress(const std::string& address) {
  SplitAddress out;
  const auto pieces = SplitText(address, ':');
  if (pieces.size() < 2) return out;
  const auto port = ParseInt32(pieces[1]);
  if (!port) throw std::invalid_argument("the port of \"" + address + "\" is not a number");
  out.host = pieces[0];
  out.port = *port;
  out.valid = true;
  return out;
}

bool ClientSocket::IsIP(const std::string& host) {
  if (host.empty()) return false;
  return IsIPVN(host, true) || IsIPVN(host, false);
}

bool ClientSocket::IsIPVN(const std::string& host, bool checkIsIPV4) {
  const char separator = checkIsIPV4 ? '.' : ':';
  const size_t count = checkIsIPV4 ? 4 : 8;
  const int32_t max = checkIsIPV4 ? 255 : 65535;
  const auto pieces = SplitText(host, separator);
  if (pieces.size() != count) return false;
  for (const auto& piece : pieces) {
    const auto v = ParseInt32(piece);
    if (!v || *v < 0 || *v > max) return false;
  }
  return true;
}

void ClientSocket::Connect(const std::string& address) {
  Log::Info("Connect #1 {0}", address);
  if (IsConnected()) return;
  Log::Info("Connect #2 {0}", address);
  if (GetStage() != Stage::None) return;
  Log::Info("Connect #3 {0}", address);
  const SplitAddress split = SpliteAddress(address);  // throws on a malformed port
  _port = split.port;
  if (!split.valid) {
    Close(NetworkReason::InvalidAddress);
    return;
  }
  {
    std::lock_guard lock(_addressGuard);
    _address = address;
  }
  Log::Info("Connect #4 {0}", address);
  EnsureWorker();
  ConnectWrap(split.host, ++attempt_);
}

void ClientSocket::ConnectWrap(const std::string& host, uint64_t attempt) {
  if (IsIP(host)) {
    const auto pieces = SplitText(host, '.');
    asio::ip::address_v4::bytes_type bytes{};
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(*ParseInt32(pieces[i]));
    BeginConnect({tcp::endpoint(asio::ip::address_v4(bytes), 0)}, _port, attempt);
  } else {
    BeginGetHostEntry(host, attempt);
  }
}

void ClientSocket::BeginGetHostEntry(const std::string& host, uint64_t attempt) {
  Log::Info("BeginGetHostEntry #1");
  SetStage(Stage::GettingHostEntry);
  // Started on the worker, which owns the resolver and hears its completion.
  asio::post(io_, [this, host, attempt] {
    resolver_->async_resolve(tcp::v4(), host, "",
                             [this, attempt](const asio::error_code& ec, tcp::resolver::results_type results) {
                               HandleBeginGetHostEntry(attempt, ec, results);
                             });
  });
}

void ClientSocket::HandleBeginGetHostEntry(uint64_t attempt, const asio::error_code& ec,
                                           const tcp::resolver::results_type& results) {
  std::unique_lock lock(_closeGuard);
  // A stop (or a newer attempt) while the lookup ran has already ended this attempt.
  if (attempt != attempt_.load() || GetStage() != Stage::GettingHostEntry) return;
  Log::Info("HandleBeginGetHostEntry #1");
  if (ec) {
    Log::Error("BeginGetHostEntry failed: {0}", ec.message());
    CloseLocked(NetworkReason::ResoveHost, nullptr);
    return;
  }
  std::vector<tcp::endpoint> addresses;
  for (const auto& entry : results)
    if (entry.endpoint().address().is_v4()) addresses.push_back(entry.endpoint());
  if (addresses.empty()) {
    Log::Error("BeginGetHostEntry: no IPv4 address for the host");
    CloseLocked(NetworkReason::NoValidIPInHost, nullptr);
    return;
  }
  BeginConnect(std::move(addresses), _port, attempt);
}

void ClientSocket::BeginConnect(std::vector<tcp::endpoint> addresses, int32_t port, uint64_t attempt) {
  std::unique_lock lock(_closeGuard);
  if (attempt != attempt_.load()) return;
  Log::Info("BeginConnect #1 {0}", port);
  SetStage(Stage::BeginConnect);
  HandlePtr h = socket();
  if (!h) {
    h = std::make_shared<Handle>(io_);
    setSocket(h);
  }
  asio::error_code ec;
  if (!h->sock.is_open()) h->sock.open(tcp::v4(), ec);
  if (!ec && (port < 0 || port > 65535)) ec = asio::error::invalid_argument;
  if (ec) {
    Log::Error("BeginConnect failed: {0}", ec.message());
    CloseLocked(NetworkReason::ConnectError, &h);
    return;
  }
  for (auto& a : addresses) a.port(static_cast<uint16_t>(port));
  // Started on the worker, which owns the socket's asynchronous operations.
  asio::post(io_, [this, h, addresses = std::move(addresses)] {
    asio::async_connect(h->sock, addresses,
                        [this, h](const asio::error_code& e, const tcp::endpoint&) { HandleConnected(h, e); });
  });
}

void ClientSocket::HandleConnected(const HandlePtr& handle, const asio::error_code& ec) {
  {
    std::unique_lock lock(_closeGuard);
    if (socket() != handle) return;  // closed meanwhile
    Log::Info("HandleConnected #1 {0}", port());
    if (GetStage() != Stage::BeginConnect) return;
    Log::Info("HandleConnected #2 {0}", port());
    SetStage(Stage::Ready);
    if (ec) {
      Log::Info("EndConnect exception {0}", ec.message());
      CloseLocked(NetworkReason::ConnectError, &handle);
      return;
    }
    // Receives and sends are plain blocking calls on the descriptor from here on. The descriptor
    // leaves the worker's event loop: left there, every arriving segment would wake the worker.
    asio::error_code releaseError;
    const int fd = handle->sock.release(releaseError);
    if (releaseError || fd < 0) {
      Log::Info("EndConnect exception {0}", releaseError.message());
      CloseLocked(NetworkReason::ConnectError, &handle);
      return;
    }
    handle->fd = fd;
    const int flags = ::fcntl(handle->fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(handle->fd, F_SETFL, flags & ~O_NONBLOCK);
    handle->connected = true;
    std::lock_guard threadLock(recvThreadGuard_);
    // The previous connection's receive thread has been woken by its close; let it finish.
    if (recvThread_.joinable()) recvThread_.join();
    SetThreadRunning(true);
    recvThread_ = std::thread(&ClientSocket::IOThreadRecv, this, handle);
  }
  Log::Info("HandleConnected #3 {0}", port());
  if (!EventConnected.Invoke()) Log::Info("Connected message missing receiver!!");
}

// ---- Receive ------------------------------------------------------------------------------------

void ClientSocket::IOThreadRecv(HandlePtr handle) {
  pthread_setname_np(pthread_self(), "socket-recv");  // the threads are named for debuggers and profiles
  Log::Info("IOThreadRecv #1");
  // Tested once per packet, so without the lock: the writers keep the atomic copy in step.
  while (threadRunningNow_.load(std::memory_order_acquire)) {
    if (!isCurrent(handle)) break;
    if (!handle->connected.load()) {
      CloseConnection(NetworkReason::None, handle);
      break;
    }
    if (!ReadHeader(handle)) break;
  }
  recvHandlers_.Reset();  // lets go of the handlers this thread was raising
  recvArena_.Release();   // and of the slab it was cutting, which its packets' frees give back
}

bool ClientSocket::ReadHeader(const HandlePtr& handle) {
  // The header's stream never leaves the receive thread, so one serves every header of the
  // connection (rewound and overwritten): no allocation per packet for six bytes. It is lent to
  // the read and taken back, without reference counting.
  if (!headerStream_) headerStream_ = MemoryStream::WithCapacity(PacketHeaderSize);
  headerStream_->Rewind();
  AsyncData data;
  data.Size = PacketHeaderSize;
  data.Stream = std::move(headerStream_);
  data.Callback = &ClientSocket::HandleReadHeader;
  const bool read = AsyncReadPacket(handle, data);
  headerStream_ = std::move(data.Stream);
  return read;
}

bool ClientSocket::StartReadPacket(const HandlePtr& handle, size_t size, decltype(AsyncData::Callback) callback,
                                   std::optional<PacketHeader> tag) {
  AsyncData data;
  data.Size = size;
  data.Stream = MemoryStream::WithCapacity(size, &recvArena_);
  data.Callback = callback;
  data.Tag = tag;
  return AsyncReadPacket(handle, data);
}

bool ClientSocket::AsyncReadPacket(const HandlePtr& handle, AsyncData& data) {
  while (true) {
    if (!isCurrent(handle)) return false;
    const size_t needRecv = std::min(_recvBuffer.size(), data.Size);
    // Two lines per chunk: their texts are built on the log thread, not here.
    Log::InfoDeferred("begin recv packet: {0} needRecv: {1}", data.Size, needRecv);
    ssize_t got;
    do {
      got = ::recv(handle->fd, _recvBuffer.data(), needRecv, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      Log::Error(std::string(std::strerror(errno)));
      CloseConnection(NetworkReason::None, handle);
      return false;
    }
    Log::InfoDeferred("end recv packet: {0} recvLen:{1}", data.Size, got);
    if (got == 0) {
      CloseConnection(NetworkReason::None, handle);
      return false;
    }
    data.Stream->Write(_recvBuffer.data(), static_cast<size_t>(got));
    data.Size -= static_cast<size_t>(got);
    if (data.Size == 0) break;
  }
  data.Stream->Rewind();
  return (this->*data.Callback)(handle, data.Stream, data.Tag);
}

bool ClientSocket::HandleReadHeader(const HandlePtr& handle, Stream& stream, const std::optional<PacketHeader>&) {
  const auto& b = stream->bytes();
  PacketHeader header;
  header.MsgID = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                 static_cast<uint32_t>(b[3]) << 24;
  header.Size = static_cast<uint16_t>(b[4] | b[5] << 8);
  Log::InfoDeferred("recv msgid:{0} size: {1}", header.MsgID, header.Size);
  if (header.Size > PacketHeaderSize) {
    return StartReadPacket(handle, header.Size - PacketHeaderSize, &ClientSocket::HandleReadBody, header);
  }
  DoRecvPacket(header.MsgID, std::make_shared<MemoryStream>());
  return true;
}

bool ClientSocket::HandleReadBody(const HandlePtr&, Stream& stream, const std::optional<PacketHeader>& tag) {
  DoRecvPacket(tag->MsgID, std::move(stream));
  return true;
}

void ClientSocket::DoRecvPacket(uint32_t msgID, Stream stream) {
  EventRecvPacket.Invoke(recvHandlers_, msgID, std::move(stream));
}

// ---- Send ---------------------------------------------------------------------------------------

void ClientSocket::SendPacket(uint32_t msgID, const std::vector<uint8_t>* data) {
  HandlePtr h = socket();
  if (!h || data == nullptr || !h->connected.load()) return;
  if (data->size() > kMaxBodySize) {
    Log::Error("SendPacket: a body of " + std::to_string(data->size()) + " bytes is longer than " +
               std::to_string(kMaxBodySize) + "; nothing was sent");
    return;
  }
  std::vector<uint8_t> packet(PacketHeaderSize + data->size());
  WriteLe32(packet.data(), msgID);
  WriteLe16(packet.data() + 4, static_cast<uint16_t>(data->size() + PacketHeaderSize));
  if (!data->empty()) std::memcpy(packet.data() + PacketHeaderSize, data->data(), data->size());
  if (socket() != h || !h->connected.load()) return;
  size_t sent = 0;
  while (sent < packet.size()) {
    const ssize_t n = ::send(h->fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Log::Error("SendPacket failed: {0}", std::string(std::strerror(errno)));
      CloseConnection(NetworkReason::SendError, h);
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

// ---- Close --------------------------------------------------------------------------------------

void ClientSocket::Stop() { Close(NetworkReason::ManualClose); }

void ClientSocket::Close(NetworkReason reason) {
  std::unique_lock lock(_closeGuard);
  CloseLocked(reason, nullptr);
}

void ClientSocket::CloseConnection(NetworkReason reason, const HandlePtr& expected) {
  std::unique_lock lock(_closeGuard);
  CloseLocked(reason, &expected);
}

void ClientSocket::CloseLocked(NetworkReason reason, const HandlePtr* expected) {
  Log::Info("Close #1 {0}", port());
  HandlePtr h = socket();
  const bool lookingUp = GetStage() == Stage::GettingHostEntry;
  if (expected != nullptr && h != *expected) return;  // that connection is already closed
  if (!h && !lookingUp) return;
  Log::Info("Close #2 {0}", port());
  SetStage(Stage::None);
  ++attempt_;  // completions still under way belong to a finished attempt
  if (h) {
    if (h->connected.exchange(false)) {
      if (::shutdown(h->fd, SHUT_RDWR) != 0) Log::Error("Close: {0}", std::string(std::strerror(errno)));
    } else {
      // A connect still pending is abandoned; its socket is closed on the worker that owns it.
      asio::post(io_, [h] {
        asio::error_code ignored;
        h->sock.close(ignored);
      });
    }
  } else if (resolver_) {
    asio::post(io_, [this] { resolver_->cancel(); });
  }
  Log::Info("Close #3 {0}", port());
  SetThreadRunning(false);
  setSocket(nullptr);
  Log::Info("Close #4 {0}", port());
  EventClosed.Invoke(reason);
}

}  // namespace NetworkCore

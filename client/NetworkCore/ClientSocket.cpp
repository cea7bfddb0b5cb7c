// Threads, and what each one owns
//
//   owner thread   Connect, SendPacket, Stop, ~ClientSocket (the caller's thread: the main thread
//                  when a peer or a script drives the socket)
//   worker         the core's io_context: host lookups and connect completions, abandoning a
//                  pending connect, cancelling a lookup, preparing the receive arena's next slab
//   receive        one per connection, from its connect completion until its loop ends: blocking
//                  reads, EventRecvPacket, and its own close when the stream ends or fails
//
// Everything these threads touch is the Core below, and each of them holds it (a shared pointer):
// the ClientSocket (the owner's handle), the worker thread's function and each receive thread's
// function. ~ClientSocket asks the core to stop (Release) and, unless it runs inside one of the
// socket's own callbacks, waits for the woken threads to end (JoinThreads); the core is freed by
// whichever holder lets go last, and a thread lets go only after its own loop has returned, so no
// thread is ever inside the io_context, a connection or a callback list that is being freed.
//
//   Core field                 written by / read by                         guarded by
//   EventRecvPacket, EventClosed, EventConnected
//                              subscribers anywhere / the raising thread     the list's own lock
//   _socket                    BeginConnect, CloseLocked / any thread        changed under _closeGuard;
//                                                                            copied under _socketGuard
//   _stage                     Connect path, completions, close              _stageGuard
//   _threadRunning             HandleConnected, CloseLocked / accessors      _threadRunningGurad
//   _address                   Connect / Address()                           _addressGuard
//   _port                      Connect, before any thread of the attempt     atomic (logs read it)
//   attempt_                   Connect, CloseLocked / completions            _closeGuard
//   work_, resolver_, ioThread_ EnsureWorker, Release, JoinThreads (owner)   workerGuard_; resolver_ is
//                                                                            used on the worker only
//   recvThread_                HandleConnected (worker); JoinThreads once    the worker until it has
//                              the worker is joined; ~Core                   ended
//   receivePaused_             SetReceivePaused (any thread) / receive loop  atomic, changed under pauseGuard_
//   released_, raising_        Release / every raise                         atomics (the raise gate)
//   a Connection (receive buffer, header stream, handler cache, arena)     its receive thread only
//
// Lock order: _closeGuard first. Holding it a thread may take _socketGuard, _stageGuard,
// _threadRunningGurad, _addressGuard, workerGuard_ or pauseGuard_, each alone and briefly, and
// never waits for another lock while holding one of those. No thread is joined while a lock is
// held. The only callback raised under a lock is EventClosed, under _closeGuard, which is
// re-entrant: a subscriber may Stop or Connect again from inside it.
#include "NetworkCore/ClientSocket.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "NetworkCore/ReceiveArena.h"
#include "engine/app/Log.h"

namespace NetworkCore {

using engine::Log;
using asio::ip::tcp;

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


// The receive thread's lines, a packet's in this order: a begin and an end line for each read
// (header, then body), and the header's line between them.
constexpr char kBeginLine[] = "begin recv packet: {0} needRecv: {1}";
constexpr char kEndLine[] = "end recv packet: {0} recvLen:{1}";
constexpr char kMsgIdLine[] = "recv msgid:{0} size: {1}";

// The lines of a packet whose header and body each came whole from one read (the body no longer
// than the receive buffer), from its id and size alone: what one record of the log stands for.
size_t PacketLines(uint64_t msgID, uint64_t size, Log::DeferredLine* out) {
  const size_t header = ClientSocket::PacketHeaderSize;
  const ssize_t headerGot = static_cast<ssize_t>(header);
  size_t n = 0;
  out[n++] = Log::Line(kBeginLine, header, header);
  out[n++] = Log::Line(kEndLine, header, headerGot);
  out[n++] = Log::Line(kMsgIdLine, static_cast<uint32_t>(msgID), static_cast<uint16_t>(size));
  if (size > header) {
    const size_t body = size - header;
    out[n++] = Log::Line(kBeginLine, body, body);
    out[n++] = Log::Line(kEndLine, body, static_cast<ssize_t>(body));
  }
  return n;
}

// The cores whose callbacks this thread is raising just now (innermost last), and the core this
// thread works for when it is a socket's worker or receive thread.
thread_local std::vector<const void*> raisingFor;
thread_local const void* threadOf = nullptr;

}  // namespace

namespace detail {

// The OS socket of one connection attempt. The descriptor is closed when the last holder lets go
// (the receive thread keeps its connection's handle), so a close on another thread never frees
// a descriptor number that a blocked receive still uses.
struct Handle {
  explicit Handle(asio::io_context& io) : sock(io) {}
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  tcp::socket sock;                // owns the descriptor until the connect completes
  int fd = -1;                     // owned here once connected; set before `connected` turns true
  std::atomic<bool> connected{false};  // turned false by the close that ends the connection
};
using HandlePtr = std::shared_ptr<Handle>;

// What one receive thread works with; nothing else touches it.
struct Connection {
  explicit Connection(asio::io_context& io)
      : arena([this, &io](std::function<void()> task) {
          // The task may run after the receive thread has finished: it keeps the connection.
          asio::post(io, [keep = self.lock(), task = std::move(task)] { task(); });
        }) {}
  std::weak_ptr<Connection> self;
  std::vector<uint8_t> _recvBuffer = std::vector<uint8_t>(ClientSocket::kRecvBufferSize);
  ClientSocket::Stream headerStream;
  CallbackList<uint32_t, ClientSocket::Stream>::Cache handlers;  // EventRecvPacket as this thread saw it
  ReceiveArena arena;  // the bodies' memory; the worker prepares its slabs

  // The lines of the packet being read, held while its reads find their bytes already waiting:
  // a packet read whole without waiting is queued as one record (PacketLines). They are written
  // line by line before the thread waits for bytes, before any other line of this thread, and
  // whenever the packet does not read as one record would say.
  Log::DeferredLine pending[5];
  size_t pendingCount = 0;
  void AddLine(const Log::DeferredLine& line) {
    if (pendingCount == std::size(pending)) WriteLines();
    pending[pendingCount++] = line;
  }
  void WriteLines() {
    if (pendingCount >= 3 && pending[2].format == kMsgIdLine) {
      Log::DeferredLine whole[Log::kMaxExpandedLines];
      const size_t n = PacketLines(pending[2].args[0], pending[2].args[1], whole);
      if (n == pendingCount && std::equal(whole, whole + n, pending)) {
        Log::InfoDeferredLines(&PacketLines, pending[2].args[0], pending[2].args[1]);
        pendingCount = 0;
        return;
      }
    }
    for (size_t i = 0; i < pendingCount; ++i) Log::WriteDeferred(pending[i]);
    pendingCount = 0;
  }
};

}  // namespace detail

using detail::Connection;
using detail::Handle;
using detail::HandlePtr;

struct ClientSocket::Core : std::enable_shared_from_this<Core> {
  using Stage = ClientSocket::Stage;

  // A read in progress: bytes still wanted, the stream that gathers them, what to call with the
  // filled stream, and a value passed through (the parsed header while a body is read).
  struct AsyncData {
    size_t Size = 0;
    ClientSocket::Stream Stream;
    bool (Core::*Callback)(const HandlePtr&, Connection&, ClientSocket::Stream&, const std::optional<PacketHeader>&) =
        nullptr;
    std::optional<PacketHeader> Tag;
  };

  ~Core();

  // The owner is going: close without a callback and let the worker run out of work. Returns
  // false when called inside one of the socket's own callbacks.
  bool Release();
  // Waits for the worker and the receive thread to end (not from inside their callbacks).
  void JoinThreads();

  void Connect(const std::string& address);
  void EnsureWorker();
  void ConnectWrap(const std::string& host, uint64_t attempt);
  void BeginGetHostEntry(const std::string& host, uint64_t attempt);
  void HandleBeginGetHostEntry(uint64_t attempt, const asio::error_code& ec, const tcp::resolver::results_type& results);
  void BeginConnect(std::vector<tcp::endpoint> addresses, int32_t port, uint64_t attempt);
  void HandleConnected(const HandlePtr& handle, const asio::error_code& ec);
  void IOThreadRecv(HandlePtr handle);
  bool WaitWhilePaused(const HandlePtr& handle);
  // Each returns false when the read ended the connection.
  bool ReadHeader(const HandlePtr& handle, Connection& c);
  bool StartReadPacket(const HandlePtr& handle, Connection& c, size_t size, decltype(AsyncData::Callback) callback,
                       std::optional<PacketHeader> tag);
  bool AsyncReadPacket(const HandlePtr& handle, Connection& c, AsyncData& data);
  bool HandleReadHeader(const HandlePtr& handle, Connection& c, Stream& stream, const std::optional<PacketHeader>& tag);
  bool HandleReadBody(const HandlePtr& handle, Connection& c, Stream& stream, const std::optional<PacketHeader>& tag);
  void DoRecvPacket(Connection& c, uint32_t msgID, Stream stream);
  void SendPacket(uint32_t msgID, const std::vector<uint8_t>* data);
  void Close(NetworkReason reason);
  // Closes only while `expected` is still the connection (a late close of an old connection
  // leaves a newer one alone).
  void CloseConnection(NetworkReason reason, const HandlePtr& expected);
  // Under _closeGuard. Returns false when there was nothing to close.
  bool EndAttempt(const HandlePtr* expected);
  void CloseLocked(NetworkReason reason, const HandlePtr* expected);
  void WakeReceiver();

  // Calls `raise` unless the owner has gone, counted so that Release can wait for it.
  template <class F>
  bool Raise(F&& raise);
  // The same on the receive thread, which Release waits for by joining it: no count.
  template <class F>
  bool RaiseOnReceiveThread(F&& raise) {
    return !released_.load(std::memory_order_acquire) && raise();
  }
  bool WaitForOtherRaises();

  HandlePtr socket() const {
    std::lock_guard lock(_socketGuard);
    return _socket;
  }
  void setSocket(HandlePtr handle) {
    std::lock_guard lock(_socketGuard);
    _socket = std::move(handle);
  }
  Stage GetStage() const {
    std::lock_guard lock(_stageGuard);
    return _stage;
  }
  void SetStage(Stage stage) {
    std::lock_guard lock(_stageGuard);
    _stage = stage;
  }
  bool IsThreadRunning() const {
    std::lock_guard lock(_threadRunningGurad);
    return _threadRunning;
  }
  void SetThreadRunning(bool running) {
    std::lock_guard lock(_threadRunningGurad);
    _threadRunning = running;
  }
  int32_t port() const { return _port.load(); }

  CallbackList<uint32_t, Stream> EventRecvPacket;
  CallbackList<NetworkReason> EventClosed;
  CallbackList<> EventConnected;

  // Declared first among the parts that hold sockets: it is destroyed after them.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::unique_ptr<tcp::resolver> resolver_;
  std::thread ioThread_;
  std::mutex workerGuard_;

  HandlePtr _socket;
  mutable std::mutex _socketGuard;
  Stage _stage = Stage::None;
  mutable std::recursive_mutex _stageGuard;
  std::string _address;
  mutable std::mutex _addressGuard;
  std::atomic<int32_t> _port{0};
  bool _threadRunning = false;
  mutable std::recursive_mutex _threadRunningGurad;
  std::recursive_mutex _closeGuard;
  uint64_t attempt_ = 0;  // each connect attempt's number; completions of an older one are ignored
  std::thread recvThread_;

  std::atomic<bool> receivePaused_{false};  // tested per packet; waited on under pauseGuard_
  std::mutex pauseGuard_;
  std::condition_variable resumed_;

  std::atomic<bool> released_{false};
  std::atomic<int> raising_{0};
};

// ---- Lifetime -----------------------------------------------------------------------------------

ClientSocket::ClientSocket()
    : core_(std::make_shared<Core>()),
      EventRecvPacket(core_->EventRecvPacket),
      EventClosed(core_->EventClosed),
      EventConnected(core_->EventConnected) {}

ClientSocket::~ClientSocket() {
  // Outside its own callbacks the owner also waits for the socket's threads, so that none is still
  // running (and logging) once, say, the process exits.
  if (core_->Release()) core_->JoinThreads();
}

ClientSocket::Core::~Core() {
  // Every holder has let go, so the threads have left their loops; the last one may be this one.
  const auto self = std::this_thread::get_id();
  for (std::thread* t : {&ioThread_, &recvThread_}) {
    if (!t->joinable()) continue;
    if (t->get_id() == self) {
      t->detach();
    } else {
      t->join();
    }
  }
}

template <class F>
bool ClientSocket::Core::Raise(F&& raise) {
  raising_.fetch_add(1);
  struct Leave {
    Core* core;
    bool entered = false;
    ~Leave() {
      if (entered) raisingFor.pop_back();
      if (core->raising_.fetch_sub(1) == 1) core->raising_.notify_all();
    }
  } leave{this};
  if (released_.load()) return false;
  raisingFor.push_back(this);
  leave.entered = true;
  return raise();
}

bool ClientSocket::Core::WaitForOtherRaises() {
  released_.store(true);
  // Inside one of its own callbacks this thread cannot wait for the others: they may be waiting
  // for the close lock it holds.
  if (threadOf == this || std::find(raisingFor.begin(), raisingFor.end(), this) != raisingFor.end()) return false;
  for (int n = raising_.load(); n > 0; n = raising_.load()) raising_.wait(n);
  return true;
}

bool ClientSocket::Core::Release() {
  const bool outside = WaitForOtherRaises();
  {
    std::unique_lock lock(_closeGuard);
    EndAttempt(nullptr);  // silent: nobody hears a closed callback any more
  }
  std::lock_guard lock(workerGuard_);
  work_.reset();  // the worker finishes what is queued (the abandoned connect's close) and ends
  return outside;
}

void ClientSocket::Core::JoinThreads() {
  // The owner still holds the core, so it cannot be freed on the threads meanwhile.
  std::thread worker;
  {
    std::lock_guard lock(workerGuard_);
    worker = std::move(ioThread_);
  }
  if (worker.joinable()) worker.join();
  // With the worker gone nothing starts a receive thread any more; the last one was woken by the
  // close above.
  if (recvThread_.joinable()) recvThread_.join();
}

void ClientSocket::Core::EnsureWorker() {
  std::lock_guard lock(workerGuard_);
  if (ioThread_.joinable()) return;
  work_.emplace(io_.get_executor());
  resolver_ = std::make_unique<tcp::resolver>(io_);
  ioThread_ = std::thread([self = shared_from_this()]() mutable {
    pthread_setname_np(pthread_self(), "socket-worker");
    threadOf = self.get();
    self->io_.run();
    self.reset();  // after the loop: the core may go now, on this thread
  });
}

// ---- The owner's handle -------------------------------------------------------------------------

void ClientSocket::Connect(const std::string& address) { core_->Connect(address); }
void ClientSocket::SendPacket(uint32_t msgID, const std::vector<uint8_t>* data) { core_->SendPacket(msgID, data); }
void ClientSocket::Stop() { Close(NetworkReason::ManualClose); }
void ClientSocket::Close(NetworkReason reason) { core_->Close(reason); }
ClientSocket::Stage ClientSocket::GetStage() const { return core_->GetStage(); }
void ClientSocket::SetStage(Stage stage) { core_->SetStage(stage); }
bool ClientSocket::IsThreadRunning() const { return core_->IsThreadRunning(); }
void ClientSocket::SetThreadRunning(bool running) { core_->SetThreadRunning(running); }
int32_t ClientSocket::port() const { return core_->port(); }

bool ClientSocket::IsConnected() const {
  HandlePtr h = core_->socket();
  return h && h->connected.load();
}

bool ClientSocket::InFlight() const { return core_->socket() != nullptr || GetStage() != Stage::None; }

std::string ClientSocket::Address() const {
  std::lock_guard lock(core_->_addressGuard);
  return core_->_address;
}

void ClientSocket::SetReceivePaused(bool paused) {
  {
    std::lock_guard lock(core_->pauseGuard_);
    core_->receivePaused_ = paused;
  }
  core_->resumed_.notify_all();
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

void ClientSocket::Core::Connect(const std::string& address) {
  Log::Info("Connect #1 {0}", address);
  if (HandlePtr h = socket(); h && h->connected.load()) return;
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
  uint64_t attempt;
  {
    std::unique_lock lock(_closeGuard);
    attempt = ++attempt_;
  }
  ConnectWrap(split.host, attempt);
}

void ClientSocket::Core::ConnectWrap(const std::string& host, uint64_t attempt) {
  if (IsIP(host)) {
    const auto pieces = SplitText(host, '.');
    asio::ip::address_v4::bytes_type bytes{};
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(*ParseInt32(pieces[i]));
    BeginConnect({tcp::endpoint(asio::ip::address_v4(bytes), 0)}, _port, attempt);
  } else {
    BeginGetHostEntry(host, attempt);
  }
}

void ClientSocket::Core::BeginGetHostEntry(const std::string& host, uint64_t attempt) {
  Log::Info("BeginGetHostEntry #1");
  SetStage(Stage::GettingHostEntry);
  // Started on the worker, which owns the resolver and hears its completion. The worker holds
  // the core while it runs anything, so its handlers use the core by plain pointer.
  asio::post(io_, [this, host, attempt] {
    resolver_->async_resolve(tcp::v4(), host, "",
                             [this, attempt](const asio::error_code& ec, tcp::resolver::results_type results) {
                               HandleBeginGetHostEntry(attempt, ec, results);
                             });
  });
}

void ClientSocket::Core::HandleBeginGetHostEntry(uint64_t attempt, const asio::error_code& ec,
                                                 const tcp::resolver::results_type& results) {
  std::unique_lock lock(_closeGuard);
  // A stop (or a newer attempt) while the lookup ran has already ended this attempt.
  if (attempt != attempt_ || GetStage() != Stage::GettingHostEntry) return;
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

void ClientSocket::Core::BeginConnect(std::vector<tcp::endpoint> addresses, int32_t port, uint64_t attempt) {
  std::unique_lock lock(_closeGuard);
  if (attempt != attempt_) return;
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

void ClientSocket::Core::HandleConnected(const HandlePtr& handle, const asio::error_code& ec) {
  std::thread previous;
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
    SetThreadRunning(true);
    {
      std::lock_guard pause(pauseGuard_);
      receivePaused_ = false;  // a pause belonged to the previous connection's subscriber queue
    }
    // Each connection's receive thread has its own state, so the new one starts at once; the
    // previous one, woken by its close, is joined below, outside every lock (it may be waiting
    // for the close lock to find its connection gone).
    previous = std::move(recvThread_);
    recvThread_ = std::thread([self = shared_from_this(), handle]() mutable {
      self->IOThreadRecv(std::move(handle));
      self.reset();  // after the loop and the connection's handle: the core may go now
    });
  }
  if (previous.joinable()) previous.join();
  Log::Info("HandleConnected #3 {0}", port());
  if (!Raise([&] { return EventConnected.Invoke(); })) Log::Info("Connected message missing receiver!!");
}

// ---- Receive ------------------------------------------------------------------------------------

void ClientSocket::Core::IOThreadRecv(HandlePtr handle) {
  pthread_setname_np(pthread_self(), "socket-recv");  // the threads are named for debuggers and profiles
  Log::Info("IOThreadRecv #1");
  threadOf = this;
  auto connection = std::make_shared<Connection>(io_);
  connection->self = connection;
  // The close that ends the connection clears both the running flag and the connection's own
  // flag; the loop tests the connection's, once per packet and without a lock. A read that finds
  // the stream ended or failed closes the connection itself (with None).
  while (handle->connected.load(std::memory_order_acquire)) {
    if (!WaitWhilePaused(handle)) break;
    if (!ReadHeader(handle, *connection)) break;
  }
  connection->WriteLines();  // a packet cut short by the close keeps its lines
  connection->handlers.Reset();  // lets go of the handlers this thread was raising
  connection->arena.Release();   // and of the slab it was cutting, which its packets' frees give back
}

bool ClientSocket::Core::WaitWhilePaused(const HandlePtr& handle) {
  if (!receivePaused_.load(std::memory_order_acquire)) return true;
  std::unique_lock lock(pauseGuard_);
  resumed_.wait(lock, [&] { return !receivePaused_ || !handle->connected.load(); });
  return handle->connected.load();
}

void ClientSocket::Core::WakeReceiver() {
  { std::lock_guard lock(pauseGuard_); }  // a receive thread testing its connection sees the close
  resumed_.notify_all();
}

bool ClientSocket::Core::ReadHeader(const HandlePtr& handle, Connection& c) {
  // The header's stream never leaves the receive thread, so one serves every header of the
  // connection (rewound and overwritten): no allocation per packet for six bytes. It is lent to
  // the read and taken back, without reference counting.
  if (!c.headerStream) c.headerStream = MemoryStream::WithCapacity(PacketHeaderSize);
  c.headerStream->Rewind();
  AsyncData data;
  data.Size = PacketHeaderSize;
  data.Stream = std::move(c.headerStream);
  data.Callback = &Core::HandleReadHeader;
  const bool read = AsyncReadPacket(handle, c, data);
  c.headerStream = std::move(data.Stream);
  return read;
}

bool ClientSocket::Core::StartReadPacket(const HandlePtr& handle, Connection& c, size_t size,
                                         decltype(AsyncData::Callback) callback, std::optional<PacketHeader> tag) {
  AsyncData data;
  data.Size = size;
  data.Stream = MemoryStream::WithCapacity(size, &c.arena);
  data.Callback = callback;
  data.Tag = tag;
  return AsyncReadPacket(handle, c, data);
}

bool ClientSocket::Core::AsyncReadPacket(const HandlePtr& handle, Connection& c, AsyncData& data) {
  while (true) {
    if (!handle->connected.load(std::memory_order_acquire)) return false;
    const size_t needRecv = std::min(c._recvBuffer.size(), data.Size);
    // Two lines per read: their texts are built on the log thread, not here.
    c.AddLine(Log::Line(kBeginLine, data.Size, needRecv));
    // The bytes are taken at once when they are waiting; when they are not, the lines so far are
    // written before the thread waits for them (so the log shows what it waits for).
    ssize_t got;
    do {
      got = ::recv(handle->fd, c._recvBuffer.data(), needRecv, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      c.WriteLines();
      do {
        got = ::recv(handle->fd, c._recvBuffer.data(), needRecv, 0);
      } while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
      const int error = errno;
      c.WriteLines();
      Log::Error(std::string(std::strerror(error)));
      CloseConnection(NetworkReason::None, handle);
      return false;
    }
    c.AddLine(Log::Line(kEndLine, data.Size, got));
    if (got == 0) {
      c.WriteLines();
      CloseConnection(NetworkReason::None, handle);
      return false;
    }
    data.Stream->Write(c._recvBuffer.data(), static_cast<size_t>(got));
    data.Size -= static_cast<size_t>(got);
    if (data.Size == 0) break;
  }
  data.Stream->Rewind();
  return (this->*data.Callback)(handle, c, data.Stream, data.Tag);
}

bool ClientSocket::Core::HandleReadHeader(const HandlePtr& handle, Connection& c, Stream& stream,
                                          const std::optional<PacketHeader>&) {
  const auto& b = stream->bytes();
  PacketHeader header;
  header.MsgID = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                 static_cast<uint32_t>(b[3]) << 24;
  header.Size = static_cast<uint16_t>(b[4] | b[5] << 8);
  c.AddLine(Log::Line(kMsgIdLine, header.MsgID, header.Size));
  if (header.Size > PacketHeaderSize) {
    return StartReadPacket(handle, c, header.Size - PacketHeaderSize, &Core::HandleReadBody, header);
  }
  c.WriteLines();
  DoRecvPacket(c, header.MsgID, std::make_shared<MemoryStream>());
  return true;
}

bool ClientSocket::Core::HandleReadBody(const HandlePtr&, Connection& c, Stream& stream,
                                        const std::optional<PacketHeader>& tag) {
  c.WriteLines();
  DoRecvPacket(c, tag->MsgID, std::move(stream));
  return true;
}

void ClientSocket::Core::DoRecvPacket(Connection& c, uint32_t msgID, Stream stream) {
  RaiseOnReceiveThread([&] { return EventRecvPacket.Invoke(c.handlers, msgID, std::move(stream)); });
}

// ---- Send ---------------------------------------------------------------------------------------

void ClientSocket::Core::SendPacket(uint32_t msgID, const std::vector<uint8_t>* data) {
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
  if (!h->connected.load()) return;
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

void ClientSocket::Core::Close(NetworkReason reason) {
  std::unique_lock lock(_closeGuard);
  CloseLocked(reason, nullptr);
}

void ClientSocket::Core::CloseConnection(NetworkReason reason, const HandlePtr& expected) {
  std::unique_lock lock(_closeGuard);
  CloseLocked(reason, &expected);
}

bool ClientSocket::Core::EndAttempt(const HandlePtr* expected) {
  HandlePtr h = socket();
  const bool lookingUp = GetStage() == Stage::GettingHostEntry;
  if (expected != nullptr && h != *expected) return false;  // that connection is already closed
  if (!h && !lookingUp) return false;
  Log::Info("Close #2 {0}", port());
  SetStage(Stage::None);
  ++attempt_;  // completions still under way belong to a finished attempt
  if (h) {
    if (h->connected.exchange(false)) {
      if (::shutdown(h->fd, SHUT_RDWR) != 0) Log::Error("Close: {0}", std::string(std::strerror(errno)));
      WakeReceiver();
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
  return true;
}

void ClientSocket::Core::CloseLocked(NetworkReason reason, const HandlePtr* expected) {
  Log::Info("Close #1 {0}", port());
  if (EndAttempt(expected)) Raise([&] { return EventClosed.Invoke(reason); });
}

}  // namespace NetworkCore

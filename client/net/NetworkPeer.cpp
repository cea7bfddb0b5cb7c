/*
 * Turns socket callbacks, which arrive on the socket's threads, into entries of one queue and
 * hands these to the registered callbacks, one per poll. Incoming data goes from PostStream
 * through Polling to DispatchMessage, which decodes it, while outgoing records are encoded and
 * given to the socket directly, without the queue. The byte count and the paused socket are
 * touched under the queue's lock; the socket and the attempt number belong to the main thread. A
 * record sent while the peer holds no socket is dropped.
 */
#include "net/NetworkPeer.h"

#include <deque>
#include <iterator>
#include <stdexcept>

#include "engine/app/Log.h"

using engine::Log;
using NetworkCore::ClientSocket;
using NetworkCore::MemoryStream;
using NetworkCore::NetworkReason;

NetworkPeer::NetworkPeer(std::string name, std::shared_ptr<NetworkCore::AbstractMessageReflector> reflector)
    : _reflector(std::move(reflector)), _name(std::move(name)) {}

// The socket goes first: its threads stop before the queue they post to.
NetworkPeer::~NetworkPeer() { _socket.reset(); }

void NetworkPeer::Start(const std::string& address) {
  if (_socket) return;
  auto socket = std::make_shared<ClientSocket>();
  ClientSocket* raw = socket.get();  // the socket's callbacks run only while it exists
  const uint64_t attempt = ++attempt_;
  // The callbacks hold the raw pointer because a shared one stored in the socket's own lists would
  // keep the socket alive forever. They are added before Connect so that no early event is missed.
  socket->EventRecvPacket.Add([this, raw, attempt](uint32_t id, ClientSocket::Stream body) {
    PostStream(id, std::move(body), attempt, raw);
  });
  socket->EventConnected.Add([this, raw, attempt] {
    Log::Info("Post connected  {0}", raw->Address());
    PostStream(static_cast<uint32_t>(NetworkEvent::Connected), nullptr, attempt, raw);
  });
  socket->EventClosed.Add([this, raw, attempt](NetworkReason reason) {
    Log::Info("Post closed  {0}", raw->Address());
    // The end of the server's stream keeps its place behind what the server sent before it.
    PostStream(static_cast<uint32_t>(NetworkEvent::Closed), nullptr, attempt, raw, reason != NetworkReason::None);
  });
  ForgetPausedSocket();  // that socket is gone; the new one is paused when it fills the queue
  _socket = socket;
  EventSendMsg.Invoke(this, static_cast<uint32_t>(NetworkEvent::Connected));
  _address = address;
  socket->Connect(address);
}

void NetworkPeer::Stop() {
  if (!_socket) return;
  // The member is emptied before Close, so code running during the close already sees a peer
  // without a socket. Entries already queued stay there and are still dispatched.
  auto socket = std::move(_socket);
  _socket.reset();
  socket->Close(NetworkReason::ManualClose);
  ForgetPausedSocket();
}

void NetworkPeer::ForgetPausedSocket() {
  // A stale pointer could equal the address of a newly allocated socket, and PostStream would then
  // take the new one for already paused.
  _msgQueue.Locked([this](auto&) { pausedSocket_ = nullptr; });
}

void NetworkPeer::Reconnect() {
  if (_address.empty()) {
    Log::Error("address is empty.");
    return;
  }
  // Start does nothing while a socket is held, so Stop has to come first; it leaves the address in
  // place.
  Stop();
  Start(_address);
}

bool NetworkPeer::Ready() const { return _socket && _socket->IsConnected(); }

void NetworkPeer::SendMessageObject(const NetworkCore::MessagePtr& msg) {
  SendObject(_reflector->GetMessageID(msg.get()), msg->messageType().fullName, msg);
}

void NetworkPeer::SendObject(uint32_t id, const std::string& fullName, const NetworkCore::MessagePtr& msg) {
  // Checked before the socket, so a type without an id throws even when the peer is stopped.
  if (id == 0) throw std::runtime_error("Error when getting msgID:" + fullName);
  if (!_socket) return;
  std::shared_ptr<MemoryStream> body;
  try {
    body = _reflector->SerilizeObject(*msg);
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()));
    return;
  }
  auto socket = _socket;  // a callback below may stop the peer
  if (!socket->IsConnected()) EventConnectionNotReady.Invoke(this);
  EventReflectMessage.Invoke(this, id, msg);
  EventSendMsg.Invoke(this, id);
  socket->SendPacket(id, body->ToArray());
}

// A 100-byte body counts 196, an entry without a body 96. Adding and subtracting both use this, so
// a body must keep its length while queued.
size_t NetworkPeer::Bytes(const MsgData& entry) { return (entry.Data ? entry.Data->Length() : 0) + kEntryOverhead; }

void NetworkPeer::PostStream(uint32_t msgID, std::shared_ptr<MemoryStream> stream, uint64_t attempt,
                             ClientSocket* from, bool urgent) {
  _msgQueue.Post({msgID, std::move(stream), attempt}, [&](std::deque<MsgData>& queue, MsgData entry) {
    queuedBytes_ += Bytes(entry);
    if (urgent) {
      // Ahead of the data, behind the entries without a body already waiting (the events keep
      // their order among themselves).
      auto at = queue.end();
      while (at != queue.begin() && std::prev(at)->Data) --at;
      // With A, Connected, B waiting, the walk back passes B and stops at Connected, giving A,
      // Connected, Closed, B.
      queue.insert(at, std::move(entry));
    } else {
      queue.push_back(std::move(entry));
    }
    // Past the bound the socket stops reading (after this packet) until Polling drains the queue.
    if (from != nullptr && from != pausedSocket_ && queuedBytes_ > maxQueuedBytes.load()) {
      pausedSocket_ = from;
      from->SetReceivePaused(true);
    }
  });
}

bool NetworkPeer::Replaced(const MsgData& entry) const {
  const bool isEvent = entry.MsgID == static_cast<uint32_t>(NetworkEvent::Connected) ||
                       entry.MsgID == static_cast<uint32_t>(NetworkEvent::Closed);
  // With attempt_ at 3, a Closed from attempt 2 is dropped, but a packet from attempt 2 is kept.
  // Stop leaves the number alone, so the Closed it causes still arrives unless a Start follows
  // first.
  return isEvent && entry.attempt != 0 && entry.attempt != attempt_;
}

void NetworkPeer::PostMessage(uint32_t msgID) { PostStream(msgID, nullptr); }

void NetworkPeer::PostObject(uint32_t msgID, const NetworkCore::MessageObject& msg) {
  std::shared_ptr<MemoryStream> body;
  try {
    body = _reflector->SerilizeObject(msg);
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()));
    return;
  }
  body->Rewind();
  PostStream(msgID, std::move(body));
}

void NetworkPeer::RegisterEvent(NetworkEvent ev, MessageDispatcher::Handler callback, const void* identity) {
  _dispatcher.Add(static_cast<uint32_t>(ev), std::move(callback), identity);
}

void NetworkPeer::UnRegisterEvent(NetworkEvent ev, const void* identity) {
  _dispatcher.Remove(static_cast<uint32_t>(ev), identity);
}

size_t NetworkPeer::queued() const { return _msgQueue.Size(); }

size_t NetworkPeer::queuedBytes() const {
  return _msgQueue.Locked([this](const auto&) { return queuedBytes_; });
}

void NetworkPeer::Polling() {
  auto entry = _msgQueue.TakeOne(
      [this](const MsgData& e) { return !Replaced(e); },  // a replaced socket's events are dropped
      [this](const std::deque<MsgData>&, const MsgData& e, bool) {
        queuedBytes_ -= Bytes(e);
        // With the default bound, reading pauses above 32 MiB and resumes at 16 MiB or less; the
        // gap avoids switching on every packet.
        if (pausedSocket_ != nullptr && queuedBytes_ <= maxQueuedBytes.load() / 2) {
          if (_socket.get() == pausedSocket_) _socket->SetReceivePaused(false);
          pausedSocket_ = nullptr;
        }
      });
  if (entry) DispatchMessage(*entry);
}

void NetworkPeer::DispatchMessage(const MsgData& entry) {
  const bool isEvent = entry.MsgID == static_cast<uint32_t>(NetworkEvent::Connected) ||
                       entry.MsgID == static_cast<uint32_t>(NetworkEvent::Closed);
  NetworkCore::MessagePtr msg;
  if (!isEvent && entry.Data) {
    try {
      msg = _reflector->Deserialize(entry.MsgID, *entry.Data);
    } catch (const std::exception& e) {
      Log::Error(std::string(e.what()));
      return;
    }
  } else if (entry.Data) {
    // The event is still dispatched, with an absent message.
    Log::Error("暂时不支持事件消息传递参数");
  }
  auto self = weak_from_this().lock();  // a callback may drop the peer's last owner
  EventReflectMessage.Invoke(this, entry.MsgID, msg);
  EventRecvMsg.Invoke(this, entry.MsgID);
  _dispatcher.Invoke(entry.MsgID, msg);
}

/*
 * Carries game messages between callers and a socket, with a queue between the socket's threads
 * and the callbacks. Outgoing records are encoded and handed to the socket at once; incoming
 * packets, connection events and locally posted messages go through PostStream and wait for
 * Polling. DispatchMessage then decodes an entry and tells the general listeners before the
 * handlers registered for its id. The mutex guards just the queue, so Start, Stop, sending and
 * polling belong on one thread.
 */
#include "net/NetworkPeer.h"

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
  // The handlers hold a plain pointer because a shared one, stored in the socket's own events,
  // would keep the socket alive for ever.
  ClientSocket* raw = socket.get();
  socket->EventRecvPacket.Add([this](uint32_t id, ClientSocket::Stream body) { PostStream(id, std::move(body)); });
  socket->EventConnected.Add([this, raw] {
    Log::Info("Post connected  {0}", raw->Address());
    PostStream(static_cast<uint32_t>(NetworkEvent::Connected), nullptr);
  });
  socket->EventClosed.Add([this, raw](NetworkReason) {
    Log::Info("Post closed  {0}", raw->Address());
    PostStream(static_cast<uint32_t>(NetworkEvent::Closed), nullptr);
  });
  _socket = socket;
  // Listeners hear the Connected id as a send here, before the attempt begins; the socket's own
  // notification comes later, through the queue.
  EventSendMsg.Invoke(this, static_cast<uint32_t>(NetworkEvent::Connected));
  _address = address;
  socket->Connect(address);
}

void NetworkPeer::Stop() {
  if (!_socket) return;
  // The member is emptied before Close runs, so whatever Close sets off already finds the peer
  // without a socket.
  auto socket = std::move(_socket);
  _socket.reset();
  socket->Close(NetworkReason::ManualClose);
}

void NetworkPeer::Reconnect() {
  if (_address.empty()) {
    Log::Error("address is empty.");
    return;
  }
  Stop();
  Start(_address);
}

bool NetworkPeer::Ready() const { return _socket && _socket->IsConnected(); }

void NetworkPeer::SendMessageObject(const NetworkCore::MessagePtr& msg) {
  SendObject(_reflector->GetMessageID(msg.get()), msg->messageType().fullName, msg);
}

void NetworkPeer::SendObject(uint32_t id, const std::string& fullName, const NetworkCore::MessagePtr& msg) {
  // Checked before the socket, so sending a type without an id throws even while the peer is
  // stopped.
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
  // The event only notifies; the packet is still handed to the socket held above.
  if (!socket->IsConnected()) EventConnectionNotReady.Invoke(this);
  EventReflectMessage.Invoke(this, id, msg);
  EventSendMsg.Invoke(this, id);
  socket->SendPacket(id, body->ToArray());
}

void NetworkPeer::PostStream(uint32_t msgID, std::shared_ptr<MemoryStream> stream) {
  std::lock_guard lock(_msgQueueGuard);
  _msgQueue.push_back({msgID, std::move(stream)});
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
  // DispatchMessage decodes from this same stream, so its position goes back to the start first.
  body->Rewind();
  PostStream(msgID, std::move(body));
}

void NetworkPeer::RegisterEvent(NetworkEvent ev, MessageDispatcher::Handler callback, const void* identity) {
  _dispatcher.Add(static_cast<uint32_t>(ev), std::move(callback), identity);
}

void NetworkPeer::UnRegisterEvent(NetworkEvent ev, const void* identity) {
  _dispatcher.Remove(static_cast<uint32_t>(ev), identity);
}

size_t NetworkPeer::queued() const {
  std::lock_guard lock(_msgQueueGuard);
  return _msgQueue.size();
}

void NetworkPeer::Polling() {
  MsgData entry;
  {
    std::lock_guard lock(_msgQueueGuard);
    if (_msgQueue.empty()) return;
    entry = std::move(_msgQueue.front());
    _msgQueue.pop_front();
  }
  // Dispatched after the lock is released: a handler may call PostMessage, which takes the same
  // non-recursive mutex and would otherwise deadlock.
  DispatchMessage(entry);
}

// An entry that fails to decode is dropped before any listener hears of it. Connection events and
// entries without a body go on with a null msg, so handlers must test for it.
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
    Log::Error("暂时不支持事件消息传递参数");
  }
  auto self = weak_from_this().lock();  // a callback may drop the peer's last owner
  EventReflectMessage.Invoke(this, entry.MsgID, msg);
  EventRecvMsg.Invoke(this, entry.MsgID);
  _dispatcher.Invoke(entry.MsgID, msg);
}

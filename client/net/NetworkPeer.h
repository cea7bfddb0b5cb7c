// One named, message-level connection to a game server. It owns the socket of the current
// connection attempt, encodes records through its reflector, queues what arrives (packets, the
// socket's connected and closed notifications) under a lock from the socket's threads, and
// dispatches the queue on the main thread, one entry per Polling call.
//
// The queue is bounded by bytes (maxQueuedBytes): once it holds more, the socket stops reading
// until Polling has drained it to half, so a server sending faster than the game dispatches waits
// on TCP's window instead of filling memory. A close for any reason but the end of the server's
// stream (a Stop, a failed connect or send) goes ahead of the data still queued, so it is heard
// at the next poll. The connected and closed events of a socket that a later Start replaced are
// dropped: they describe a connection the peer no longer has.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "NetworkCore/ClientSocket.h"
#include "engine/core/Event.h"
#include "engine/util/HandOff.h"
#include "net/AbstractMessageReflector.h"
#include "net/MessageDispatcher.h"
#include "net/NetworkEvent.h"

class NetworkPeer : public std::enable_shared_from_this<NetworkPeer> {
 public:
  struct MsgData {
    uint32_t MsgID = 0;
    std::shared_ptr<NetworkCore::MemoryStream> Data;  // absent for events
    uint64_t attempt = 0;  // the Start that made the socket it came from; 0 when posted
  };

  // What an entry counts against the bound besides its body: the entry, the stream and its block.
  static constexpr size_t kEntryOverhead = 96;
  static constexpr size_t kDefaultMaxQueuedBytes = size_t{32} << 20;

  NetworkPeer(std::string name, std::shared_ptr<NetworkCore::AbstractMessageReflector> reflector);
  ~NetworkPeer();
  NetworkPeer(const NetworkPeer&) = delete;
  NetworkPeer& operator=(const NetworkPeer&) = delete;

  // Main-thread callback lists.
  engine::Event<NetworkPeer*, uint32_t, NetworkCore::MessagePtr> EventReflectMessage;
  engine::Event<NetworkPeer*, uint32_t> EventSendMsg;
  engine::Event<NetworkPeer*, uint32_t> EventRecvMsg;
  engine::Event<NetworkPeer*> EventConnectionNotReady;

  // Begins a connection attempt; nothing while the peer still holds a socket.
  void Start(const std::string& address);
  // Closes the current socket with ManualClose and forgets it.
  void Stop();
  void Reconnect();

  template <class T>
  void SendMsg(const T& msg) {
    SendObject(_reflector->GetMessageID<T>(), T::Type().fullName, std::make_shared<T>(msg));
  }
  // Sends a record of whatever type it is (scripts send bound records this way).
  void SendMessageObject(const NetworkCore::MessagePtr& msg);

  void PostMessage(uint32_t msgID);
  template <class T>
  void PostMessage(uint32_t msgID, const T& msg) {
    PostObject(msgID, msg);
  }
  void PostObject(uint32_t msgID, const NetworkCore::MessageObject& msg);

  // `identity` names the callback's source, so that the same source removes it.
  template <class T>
  void RegisterMessage(MessageDispatcher::Handler callback, const void* identity) {
    _dispatcher.Add(_reflector->GetMessageID<T>(), std::move(callback), identity);
  }
  template <class T>
  void UnRegisterMessage(const void* identity) {
    _dispatcher.Remove(_reflector->GetMessageID<T>(), identity);
  }
  void RegisterEvent(NetworkEvent ev, MessageDispatcher::Handler callback, const void* identity);
  void UnRegisterEvent(NetworkEvent ev, const void* identity);

  // Dispatches at most one queued entry.
  void Polling();

  const std::string& Name() const { return _name; }
  const std::string& Address() const { return _address; }
  bool Ready() const;

  // The socket of the current attempt (absent before Start and after Stop).
  const std::shared_ptr<NetworkCore::ClientSocket>& socket() const { return _socket; }
  MessageDispatcher& dispatcher() { return _dispatcher; }
  const std::shared_ptr<NetworkCore::AbstractMessageReflector>& reflector() const { return _reflector; }
  size_t queued() const;
  size_t queuedBytes() const;
  // A setting: the bytes of queued entries above which the socket stops reading.
  std::atomic<size_t> maxQueuedBytes{kDefaultMaxQueuedBytes};

 private:
  void SendObject(uint32_t id, const std::string& fullName, const NetworkCore::MessagePtr& msg);
  void PostStream(uint32_t msgID, std::shared_ptr<NetworkCore::MemoryStream> stream, uint64_t attempt = 0,
                  NetworkCore::ClientSocket* from = nullptr, bool urgent = false);
  static size_t Bytes(const MsgData& entry);
  bool Replaced(const MsgData& entry) const;
  void ForgetPausedSocket();
  void DispatchMessage(const MsgData& entry);

  std::shared_ptr<NetworkCore::ClientSocket> _socket;
  MessageDispatcher _dispatcher;
  std::shared_ptr<NetworkCore::AbstractMessageReflector> _reflector;
  // The socket's threads post, Polling takes; the hand-off's lock is the queue's guard, and it
  // also guards the two counts below.
  engine::HandOff<MsgData> _msgQueue;
  size_t queuedBytes_ = 0;
  // The socket told to stop reading (only compared, never used: it may be gone).
  const NetworkCore::ClientSocket* pausedSocket_ = nullptr;
  uint64_t attempt_ = 0;            // main thread: the number of the latest Start
  std::string _name;
  std::string _address;
};

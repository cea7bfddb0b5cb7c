// Script functions subscribed to a ClientSocket's own callback lists. The socket raises them on
// its worker and receive threads, where Lua must not run: each raise is posted to the relay's
// hand-off and the script function is called on the main thread at the start of the next frame,
// in the order the socket raised them. A received packet crosses as the socket's own body stream
// (no copy on the receive thread); the script gets the body as a Lua string of its own, made from
// the stream's bytes when its function is called.
//
// A socket a script has connected stays alive, even when no script references it any more,
// until its close has been delivered: the relay holds it while it is connecting or connected.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NetworkCore/ClientSocket.h"
#include "engine/lua/Lua.h"
#include "engine/util/HandOff.h"

namespace NetworkCore {

class SocketRelay {
 public:
  enum class List { RecvPacket, Closed, Connected };

  SocketRelay() = default;
  ~SocketRelay();
  SocketRelay(const SocketRelay&) = delete;
  SocketRelay& operator=(const SocketRelay&) = delete;

  // The current player's relay (its frame hook is added on first use).
  static SocketRelay& Current();

  // Subscribes `fn` to one of the socket's lists; returns the subscription's number (0 for nil).
  uint64_t Add(const std::shared_ptr<ClientSocket>& socket, List list, engine::lua::LuaFunction fn);
  // Removes the latest subscription of `fn` to that list.
  bool Remove(const std::shared_ptr<ClientSocket>& socket, List list, const engine::lua::LuaFunction& fn);
  static size_t Count(const ClientSocket& socket, List list);

  // Connects the socket for a script, keeping it until its close is delivered.
  void Connect(const std::shared_ptr<ClientSocket>& socket, const std::string& address);

  // Calls what the sockets raised since the last drain (the main thread, once per frame).
  void Drain();

  size_t kept() const { return kept_.size(); }

 private:
  struct Call {
    uint64_t sub;  // 0: the relay's own closed notice for a kept socket
    List list;
    uint32_t msgID;
    ClientSocket::Stream body;  // RecvPacket only; may be empty
    NetworkReason reason;
    const ClientSocket* socket;
  };
  struct Subscription {
    std::shared_ptr<const engine::lua::LuaFunction> fn;  // shared: a call keeps it, cheaply
    const void* identity;
    List list;
    const ClientSocket* socket;
  };
  struct Kept {
    std::shared_ptr<ClientSocket> socket;
    uint64_t token;  // the relay's own subscription to its closed list
  };

  // What the sockets' callbacks post to, taken whole once per frame: a vector, swapped with the
  // drain's own (see HandOff). The callbacks hold it; once the relay is gone it is closed and
  // their posts are dropped (a flag, not a weak reference to lock for every packet).
  struct Inbox {
    engine::HandOff<Call, std::vector<Call>> calls;
    std::atomic<bool> open{true};
    void Post(Call c) {
      if (open.load(std::memory_order_relaxed)) calls.Post(std::move(c));
    }
  };

  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::vector<Call> spare_;                 // the drain's emptied vector, kept for its capacity
  std::map<uint64_t, Subscription> subs_;   // main thread only
  uint64_t subsChanged_ = 0;                // counts changes of subs_ (a drain's cached lookup)
  std::map<const ClientSocket*, Kept> kept_;  // main thread only
  uint64_t next_ = 1;
};

}  // namespace NetworkCore

#include "NetworkCore/SocketRelay.h"

#include <exception>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Player.h"

namespace NetworkCore {

using engine::lua::LuaFunction;

namespace {

// Per player; the frame hook holds the relay weakly, so it goes with the player's state.
struct RelayHolder {
  std::shared_ptr<SocketRelay> relay = std::make_shared<SocketRelay>();
  bool hooked = false;
};

template <class F>
decltype(auto) WithList(ClientSocket& s, SocketRelay::List list, F&& f) {
  switch (list) {
    case SocketRelay::List::RecvPacket: return f(s.EventRecvPacket);
    case SocketRelay::List::Closed: return f(s.EventClosed);
    case SocketRelay::List::Connected: break;
  }
  return f(s.EventConnected);
}

}  // namespace

SocketRelay::~SocketRelay() {
  inbox_->open.store(false);
  // What is still waiting goes now (packets keep their socket's memory), not with the last socket.
  std::vector<Call> dropped;
  inbox_->calls.Locked([&](auto& queue) { dropped.swap(queue); });
}

SocketRelay& SocketRelay::Current() {
  auto& player = engine::Player::Current();
  auto& holder = player.state().Get<RelayHolder>();
  if (!holder.hooked) {
    holder.hooked = true;
    std::weak_ptr<SocketRelay> weak = holder.relay;
    player.AddHook(engine::FramePhase::Early, [weak] {
      if (auto relay = weak.lock()) relay->Drain();
    });
  }
  return *holder.relay;
}

uint64_t SocketRelay::Add(const std::shared_ptr<ClientSocket>& socket, List list, LuaFunction fn) {
  if (fn.IsNil()) return 0;
  const uint64_t sub = next_++;
  const void* identity = fn.Identity();
  const ClientSocket* raw = socket.get();
  subs_[sub] = {std::make_shared<const LuaFunction>(std::move(fn)), identity, list, raw};
  ++subsChanged_;
  auto post = [inbox = inbox_](Call c) { inbox->Post(std::move(c)); };
  switch (list) {
    case List::RecvPacket:
      socket->EventRecvPacket.Add(
          [post, sub, raw](uint32_t id, ClientSocket::Stream body) {
            post({sub, List::RecvPacket, id, std::move(body), NetworkReason::None, raw});
          },
          identity);
      break;
    case List::Closed:
      socket->EventClosed.Add([post, sub, raw](NetworkReason r) { post({sub, List::Closed, 0, {}, r, raw}); },
                              identity);
      break;
    case List::Connected:
      socket->EventConnected.Add([post, sub, raw] { post({sub, List::Connected, 0, {}, NetworkReason::None, raw}); },
                                 identity);
      break;
  }
  return sub;
}

bool SocketRelay::Remove(const std::shared_ptr<ClientSocket>& socket, List list, const LuaFunction& fn) {
  const void* identity = fn.Identity();
  const bool removed = WithList(*socket, list, [identity](auto& l) { return l.RemoveIdentity(identity); });
  for (auto it = subs_.rbegin(); it != subs_.rend(); ++it) {
    const auto& s = it->second;
    if (s.identity == identity && s.list == list && s.socket == socket.get()) {
      subs_.erase(std::next(it).base());
      ++subsChanged_;
      break;
    }
  }
  return removed;
}

size_t SocketRelay::Count(const ClientSocket& socket, List list) {
  return WithList(const_cast<ClientSocket&>(socket), list, [](auto& l) { return l.Count(); });
}

void SocketRelay::Connect(const std::shared_ptr<ClientSocket>& socket, const std::string& address) {
  const ClientSocket* raw = socket.get();
  const bool keptAlready = kept_.count(raw) != 0;
  uint64_t token = 0;
  if (!keptAlready) {
    // Subscribed before the connect starts, so that no close can pass unheard.
    token = socket->EventClosed.Add(
        [inbox = inbox_, raw](NetworkReason r) { inbox->Post({0, List::Closed, 0, {}, r, raw}); });
  }
  try {
    socket->Connect(address);
  } catch (...) {
    if (token != 0) socket->EventClosed.Remove(token);
    throw;
  }
  if (keptAlready) return;
  if (socket->InFlight()) {
    kept_[raw] = {socket, token};
  } else {
    socket->EventClosed.Remove(token);  // nothing started (an address without a port)
  }
}

void SocketRelay::Drain() {
  // The frame's calls go into the spare vector (a callback that drains again gets a fresh one).
  std::vector<Call> calls = std::move(spare_);
  calls.clear();
  inbox_->calls.TakeAll(calls);
  // Consecutive calls of one subscription look it up once, until the subscriptions change.
  uint64_t cachedSub = 0, cachedAt = 0;
  std::shared_ptr<const LuaFunction> fn;  // held: the call may unsubscribe it
  for (auto& c : calls) {
    if (c.sub == 0) {
      // A kept socket closed: it goes unless the scripts' own callbacks have connected it again.
      auto it = kept_.find(c.socket);
      if (it != kept_.end() && !it->second.socket->InFlight()) {
        auto kept = std::move(it->second);
        kept_.erase(it);
        kept.socket->EventClosed.Remove(kept.token);
      }
      continue;
    }
    if (c.sub != cachedSub || cachedAt != subsChanged_) {
      auto it = subs_.find(c.sub);
      cachedSub = it == subs_.end() ? 0 : c.sub;
      cachedAt = subsChanged_;
      if (cachedSub == 0) continue;  // unsubscribed meanwhile
      fn = it->second.fn;
    }
    try {
      switch (c.list) {
        case List::RecvPacket: {
          const auto bytes = c.body ? c.body->bytes() : std::span<const uint8_t>();
          fn->Call(c.msgID, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          break;
        }
        case List::Closed: fn->Call(static_cast<int32_t>(c.reason)); break;
        case List::Connected: fn->Call(); break;
      }
    } catch (const std::exception& e) {
      engine::Log::Error("a script's socket callback failed: {0}", std::string(e.what()));
    }
    c.body.reset();  // its memory goes back to the socket's arena as the frame goes on
  }
  calls.clear();
  if (spare_.capacity() < calls.capacity()) spare_ = std::move(calls);
}

}  // namespace NetworkCore

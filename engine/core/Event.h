// A multicast callback: handlers run in subscription order; raising an empty event does nothing.
// Handlers added or removed while the event is being raised take effect from the next raise.
// A handler that fails (a script's handler raising an error, say) is logged and the others
// still run: one subscriber cannot keep the event from the rest.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "engine/app/Log.h"

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = uint64_t;

  // Adds a handler; the token removes it again. `identity` names where the handler came from
  // (a script function, say), so that the same source can remove it without the token.
  Token Add(Handler handler, const void* identity = nullptr) {
    if (!handler) return 0;
    const Token token = ++lastToken_;
    handlers_.push_back({token, std::move(handler), identity});
    return token;
  }
  // Removes the latest handler added with this identity.
  bool RemoveIdentity(const void* identity) {
    if (!identity) return false;
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
      if (it->identity == identity) {
        handlers_.erase(std::next(it).base());
        return true;
      }
    }
    return false;
  }
  bool Remove(Token token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->token == token) {
        handlers_.erase(it);
        return true;
      }
    }
    return false;
  }
  void Clear() { handlers_.clear(); }
  // Removes every handler added with an identity (the subscriptions scripts made), keeping the
  // ones code added without one.
  void ClearIdentified() {
    std::erase_if(handlers_, [](const Entry& e) { return e.identity != nullptr; });
  }
  bool empty() const { return handlers_.empty(); }
  size_t size() const { return handlers_.size(); }
  explicit operator bool() const { return !handlers_.empty(); }

  void Invoke(Args... args) const {
    if (handlers_.empty()) return;
    const auto snapshot = handlers_;
    for (const auto& entry : snapshot) {
      try {
        entry.handler(args...);
      } catch (const std::exception& e) {
        Log::Error("An event handler failed: {0}", e.what());
      } catch (...) {
        Log::Error("An event handler failed: {0}", "unknown error");
      }
    }
  }

 private:
  struct Entry {
    Token token;
    Handler handler;
    const void* identity;
  };
  std::vector<Entry> handlers_;
  Token lastToken_ = 0;
};

}  // namespace engine

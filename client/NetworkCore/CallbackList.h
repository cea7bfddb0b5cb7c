// A callback list that threads may raise while others subscribe: callbacks run in subscription
// order on the raising thread, outside the list's lock (a callback may subscribe or unsubscribe).
// An empty list is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace NetworkCore {

template <class... Args>
class CallbackList {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = uint64_t;

  CallbackList() = default;
  CallbackList(const CallbackList&) = delete;
  CallbackList& operator=(const CallbackList&) = delete;

  // Returns the token that removes the callback again (0 for an empty handler).
  // `identity` names where the handler came from (a script function), so that the same source
  // can remove it without the token.
  Token Add(Handler handler, const void* identity = nullptr) {
    if (!handler) return 0;
    std::lock_guard lock(mutex_);
    const Token token = ++last_;
    entries_.push_back({token, std::make_shared<Handler>(std::move(handler)), identity});
    return token;
  }
  // Removes the latest handler added with this identity.
  bool RemoveIdentity(const void* identity) {
    if (identity == nullptr) return false;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->identity == identity) {
        entries_.erase(std::next(it).base());
        return true;
      }
    }
    return false;
  }
  bool Remove(Token token) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->token == token) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  bool Empty() const { return Count() == 0; }

  // Raises the list; returns false when it was empty.
  bool Invoke(Args... args) const {
    std::vector<std::shared_ptr<Handler>> snapshot;
    {
      std::lock_guard lock(mutex_);
      if (entries_.empty()) return false;
      snapshot.reserve(entries_.size());
      for (const auto& e : entries_) snapshot.push_back(e.handler);
    }
    for (const auto& h : snapshot) (*h)(args...);
    return true;
  }

 private:
  struct Entry {
    Token token;
    std::shared_ptr<Handler> handler;
    const void* identity;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  Token last_ = 0;
};

}  // namespace NetworkCore

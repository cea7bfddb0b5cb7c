// A callback list that threads may raise while others subscribe: callbacks run in subscription
// order on the raising thread, outside the list's lock (a callback may subscribe or unsubscribe).
// An empty list is skipped. The entries are an immutable shared vector replaced on every change,
// so raising the list only copies one pointer under the lock; a thread that raises it all the time
// (once per received packet) keeps that pointer in a Cache and takes the lock only after a change.
#pragma once

#include <atomic>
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

 private:
  struct Entry;

 public:
  // The entries as one raising thread last saw them.
  class Cache {
    friend class CallbackList;
    uint64_t version_ = 0;
    std::shared_ptr<const std::vector<Entry>> entries_;

   public:
    void Reset() { *this = Cache(); }
  };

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
    auto next = Copy();
    next->push_back({token, std::make_shared<const Handler>(std::move(handler)), identity});
    Publish(std::move(next));
    return token;
  }
  // Removes the latest handler added with this identity.
  bool RemoveIdentity(const void* identity) {
    if (identity == nullptr) return false;
    std::lock_guard lock(mutex_);
    if (!entries_) return false;
    for (size_t i = entries_->size(); i-- > 0;) {
      if ((*entries_)[i].identity == identity) {
        EraseAt(i);
        return true;
      }
    }
    return false;
  }
  bool Remove(Token token) {
    std::lock_guard lock(mutex_);
    if (!entries_) return false;
    for (size_t i = 0; i < entries_->size(); ++i) {
      if ((*entries_)[i].token == token) {
        EraseAt(i);
        return true;
      }
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    Publish(nullptr);
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return entries_ ? entries_->size() : 0;
  }
  bool Empty() const { return Count() == 0; }

  // Raises the list; returns false when it was empty.
  bool Invoke(const Args&... args) const {
    std::shared_ptr<const std::vector<Entry>> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = entries_;
    }
    if (!snapshot || snapshot->empty()) return false;
    for (const auto& e : *snapshot) (*e.handler)(args...);
    return true;
  }
  // The same through `cache`, which only one thread may use: the lock is taken only when the list
  // changed since that thread's last raise. The arguments are moved into the last callback (a
  // received packet's stream reaches its one subscriber without a reference-count change).
  bool Invoke(Cache& cache, Args... args) const {
    if (version_.load(std::memory_order_acquire) != cache.version_) {
      std::lock_guard lock(mutex_);
      cache.entries_ = entries_;
      cache.version_ = version_.load(std::memory_order_relaxed);
    }
    const auto& entries = cache.entries_;
    if (!entries || entries->empty()) return false;
    const size_t last = entries->size() - 1;
    for (size_t i = 0; i < last; ++i) (*(*entries)[i].handler)(args...);
    (*(*entries)[last].handler)(std::move(args)...);
    return true;
  }

 private:
  struct Entry {
    Token token;
    std::shared_ptr<const Handler> handler;
    const void* identity;
  };

  // Under the lock: publishes a changed list.
  void Publish(std::shared_ptr<const std::vector<Entry>> next) {
    entries_ = std::move(next);
    version_.fetch_add(1, std::memory_order_release);
  }
  // Under the lock: a private copy of the entries to change and publish.
  std::shared_ptr<std::vector<Entry>> Copy() const {
    return entries_ ? std::make_shared<std::vector<Entry>>(*entries_) : std::make_shared<std::vector<Entry>>();
  }
  void EraseAt(size_t i) {
    auto next = Copy();
    next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
    Publish(next->empty() ? nullptr : std::move(next));
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Entry>> entries_;
  std::atomic<uint64_t> version_{0};  // changed with entries_, under the lock
  Token last_ = 0;
};

}  // namespace NetworkCore

// The one way work crosses from another thread to the main thread: any thread posts, the main
// thread takes (one entry, or everything waiting) and handles it outside the lock. Entries keep
// their order unless a poster places one itself (Post with a placement, under the lock, where it
// may also keep count of what the queue holds). Debug builds check that every take runs on the
// thread of the first one.
//
// A hand-off that is always taken whole (once per frame) may keep its entries in a vector: the
// taker swaps its own emptied vector in (TakeAll(into)), so the two vectors keep their capacity
// and a steady stream of posts allocates nothing.
#pragma once

#include <cassert>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace engine {

template <class T, class Q = std::deque<T>>
class HandOff {
 public:
  using Queue = Q;

  HandOff() = default;
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // Any thread.
  void Post(T item) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  // Any thread: `place(queue, item)` puts the item where it belongs, under the lock.
  template <class Place>
  void Post(T item, Place&& place) {
    std::lock_guard lock(mutex_);
    place(queue_, std::move(item));
  }

  // The main thread: the oldest entry for which `keep` holds (the others before it are dropped),
  // if any; `after(queue)` runs under the lock once it is taken.
  template <class Keep, class After>
  std::optional<T> TakeOne(Keep&& keep, After&& after) {
    CheckTaker();
    std::lock_guard lock(mutex_);
    std::optional<T> out;
    while (!out && !queue_.empty()) {
      T item = std::move(queue_.front());
      queue_.pop_front();
      const bool kept = keep(item);
      after(queue_, item, kept);
      if (kept) out = std::move(item);
    }
    return out;
  }
  std::optional<T> TakeOne() {
    return TakeOne([](const T&) { return true; }, [](const Queue&, const T&, bool) {});
  }
  // The main thread: everything waiting, oldest first.
  Queue TakeAll() {
    Queue out;
    TakeAll(out);
    return out;
  }
  // The same into `into`, which the taker has emptied (clear() keeps a vector's capacity): the
  // queue goes on in the taker's old storage. Whatever `into` still held comes first.
  void TakeAll(Queue& into) {
    CheckTaker();
    std::lock_guard lock(mutex_);
    if (into.empty()) {
      into.swap(queue_);
    } else {
      for (auto& item : queue_) into.push_back(std::move(item));
      queue_.clear();
    }
  }

  // Any thread: `f(queue)` under the lock, to look at what is waiting (or at a poster's counts
  // that the same lock guards).
  template <class F>
  auto Locked(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(queue_);
  }
  template <class F>
  auto Locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f(queue_);
  }
  size_t Size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  void CheckTaker() {
#ifndef NDEBUG
    std::lock_guard lock(mutex_);
    if (taker_ == std::thread::id()) taker_ = std::this_thread::get_id();
    assert(taker_ == std::this_thread::get_id() && "a hand-off is drained on one thread, the main thread");
#endif
  }

  mutable std::mutex mutex_;
  Queue queue_;
#ifndef NDEBUG
  std::thread::id taker_;
#endif
};

}  // namespace engine

// Multicast events: a list of handlers raised in subscription order, skipped when empty.
// Scripts reach an event bound with Usertype::Field as `obj.onCompleted:Add(fn)` and
// `obj.onCompleted:Remove(fn)`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/lua/LuaRef.h"

namespace engine::lua {

template <class... A>
class Event {
 public:
  using Handler = std::function<void(A...)>;
  using Id = uint64_t;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Subscribes a handler; an empty handler is ignored (returns 0). The id removes it again.
  Id Add(Handler h) {
    if (!h) return 0;
    const Id id = nextId_++;
    handlers_.push_back(std::make_shared<Entry>(Entry{id, std::move(h), false}));
    return id;
  }

  bool Remove(Id id) {
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
      if ((*it)->id == id && !(*it)->removed) {
        Drop(std::next(it).base());
        return true;
      }
    }
    return false;
  }

  // Removes the latest subscription of the same Lua function (handlers made from Lua functions
  // compare by the function; other callables cannot be compared: remove those by id).
  bool Remove(const Handler& h) {
    const auto* cb = h ? h.template target<LuaCallback<void(A...)>>() : nullptr;
    if (cb == nullptr) return false;
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
      if ((*it)->removed) continue;
      const auto* other = (*it)->fn.template target<LuaCallback<void(A...)>>();
      if (other != nullptr && other->function() == cb->function()) {
        Drop(std::next(it).base());
        return true;
      }
    }
    return false;
  }

  void Clear() {
    for (auto& e : handlers_) e->removed = true;
    if (depth_ == 0) handlers_.clear();
  }

  // Calls the handlers in subscription order. Handlers added meanwhile wait for the next raise;
  // handlers removed meanwhile are not called. An exception from a handler stops the raise and
  // reaches the caller.
  void Invoke(A... args) {
    if (handlers_.empty()) return;
    ++depth_;
    struct Done {
      Event* e;
      ~Done() {
        if (--e->depth_ == 0) e->Compact();
      }
    } done{this};
    const size_t n = handlers_.size();
    for (size_t i = 0; i < n; ++i) {
      std::shared_ptr<Entry> e = handlers_[i];  // keeps a handler that removes itself alive
      if (!e->removed) e->fn(args...);
    }
  }
  void operator()(A... args) { Invoke(args...); }

  size_t Count() const {
    size_t n = 0;
    for (const auto& e : handlers_) n += e->removed ? 0 : 1;
    return n;
  }
  bool Empty() const { return Count() == 0; }

 private:
  struct Entry {
    Id id;
    Handler fn;
    bool removed;
  };
  using List = std::vector<std::shared_ptr<Entry>>;

  void Drop(typename List::iterator it) {
    (*it)->removed = true;
    if (depth_ == 0) handlers_.erase(it);
  }
  void Compact() {
    std::erase_if(handlers_, [](const std::shared_ptr<Entry>& e) { return e->removed; });
  }

  List handlers_;
  Id nextId_ = 1;
  int depth_ = 0;
};

}  // namespace engine::lua

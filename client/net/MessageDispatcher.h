// Callbacks by message id. A callback remembers where it came from (its identity: a script
// function, an owner), so that the same source removes it again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "net/MessageRecord.h"

class MessageDispatcher {
 public:
  using Handler = std::function<void(const NetworkCore::MessagePtr&)>;
  struct Callback {
    Handler fn;
    const void* identity = nullptr;
  };

  // Appends to the id's list (the same callback added twice is called twice).
  void Add(uint32_t msgid, Handler fn, const void* identity);
  // Removes the last callback of that identity from the id's list; the entry stays, maybe empty.
  void Remove(uint32_t msgid, const void* identity);
  // Calls the id's callbacks in order; an empty list's entry is removed instead.
  void Invoke(uint32_t msgid, const NetworkCore::MessagePtr& msg);

  const std::map<uint32_t, std::vector<Callback>>& callbacks() const { return _msgCallbacks; }

 private:
  std::map<uint32_t, std::vector<Callback>> _msgCallbacks;
};

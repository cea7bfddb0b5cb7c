/*
 * Keeps an ordered callback list per message id and delivers a message to a copy of that list, so
 * a handler may add or remove entries during delivery.
 */
#include "net/MessageDispatcher.h"

void MessageDispatcher::Add(uint32_t msgid, Handler fn, const void* identity) {
  _msgCallbacks[msgid].push_back({std::move(fn), identity});
}

void MessageDispatcher::Remove(uint32_t msgid, const void* identity) {
  auto it = _msgCallbacks.find(msgid);
  if (it == _msgCallbacks.end()) return;
  auto& list = it->second;
  for (auto r = list.rbegin(); r != list.rend(); ++r) {
    if (r->identity == identity) {
      // A reverse iterator's base() points one element past it, so stepping once first gives the
      // matched entry.
      list.erase(std::next(r).base());
      return;
    }
  }
}

void MessageDispatcher::Invoke(uint32_t msgid, const NetworkCore::MessagePtr& msg) {
  auto it = _msgCallbacks.find(msgid);
  if (it == _msgCallbacks.end()) return;
  if (it->second.empty()) {
    _msgCallbacks.erase(it);
    return;
  }
  const std::vector<Callback> snapshot = it->second;  // callbacks may change the lists
  for (const auto& cb : snapshot)
    if (cb.fn) cb.fn(msg);
}

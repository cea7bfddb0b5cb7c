// Moves every web request of one player forward, on the main thread, from the player's frame
// hooks (see WebRequest.h for the frame rule). One pump per player, kept in its process state;
// its transfers share one connection cache, so requests to the same host reuse kept-alive
// connections (at most 8 at a time per host; more requests wait for a free one).
//
//   auto& pump = engine::net::WebRequestPump::Of(player);
//   while (pump.active() > 0) { player.RunFrame(); pump.WaitForActivity(50); }   // headless host
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/WebRequest.h"

namespace engine {
class Player;
}

namespace engine::net {

namespace detail {
struct Transfer;
}

class WebRequestPump {
 public:
  WebRequestPump();
  // Aborts the transfers still running (they read as Aborted) and closes the connections.
  ~WebRequestPump();
  WebRequestPump(const WebRequestPump&) = delete;
  WebRequestPump& operator=(const WebRequestPump&) = delete;

  // The player's pump; the first call creates it and registers its frame hooks.
  static WebRequestPump& Of(Player& player);

  // Requests sent and not yet published as done.
  size_t active() const { return transfers_.size(); }

  // Sleeps until a transfer has network activity, a transfer's timer is due, or maxMs passed.
  // Returns at once when nothing is active (false) or when a finished transfer waits for the next
  // early pump (true). True means there is work for the next frame.
  bool WaitForActivity(int maxMs);

 private:
  friend class WebRequest;

  void Attach(Player& player);
  void Start(const std::shared_ptr<detail::Transfer>& transfer);
  void Abort(detail::Transfer& transfer);
  // Runs until `transfer` is over and publishes it (WebRequest::WaitBlocking).
  void Complete(detail::Transfer& transfer);
  void Publish(detail::Transfer& transfer);
  // maxMs, or less when a stall limit falls due sooner.
  int PollBudget(int maxMs) const;
  // The early pump: transfers move and finished ones are published. The late pump: they move.
  void RunEarly();
  void RunLate();
  void Perform();
  void FailStalled();
  void Finish(detail::Transfer& transfer, int curlCode);
  void MarkFinished(detail::Transfer& transfer, WebRequestResult result, std::string error, int curlCode);
  void Release(detail::Transfer& transfer);
  void Unlist(detail::Transfer& transfer);
  void* AcquireEasy();

  void* multi_ = nullptr;
  Player* player_ = nullptr;
  int earlyHook_ = 0;
  int lateHook_ = 0;
  std::vector<std::shared_ptr<detail::Transfer>> transfers_;  // sent, not yet published as done
  std::vector<detail::Transfer*> finished_;  // over, published by the next early pump
  std::vector<void*> idleEasy_;              // reset easy handles kept for the next requests
  size_t running_ = 0;                       // transfers in the multi handle
  size_t stallWatched_ = 0;                  // of those, the ones with a stall limit
  bool needsPerform_ = false;                // a transfer was added since the last perform
};

}  // namespace engine::net

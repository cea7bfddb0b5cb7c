#include "engine/assets/AsyncOperation.h"

#include <exception>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Player.h"

namespace engine {

// The pending operations of one player and the frame hook that steps them.
struct AsyncOperationPump {
  std::vector<std::shared_ptr<AsyncOperation>> pending;
  int hook = 0;

  void StepAll(uint64_t frame) {
    // Operations scheduled in this frame (also while stepping) wait for the next one.
    const auto batch = pending;
    for (const auto& op : batch) {
      if (op->done_ || op->scheduledFrame_ >= frame) continue;
      try {
        op->done_ = op->Step();
      } catch (const std::exception& e) {
        Log::Error("An asynchronous operation failed: {0}", e.what());
        op->done_ = true;
      }
    }
    std::erase_if(pending, [](const std::shared_ptr<AsyncOperation>& op) { return op->done_; });
  }
};

void AsyncOperation::Schedule(std::shared_ptr<AsyncOperation> operation) {
  if (!operation || operation->done_) return;
  Player& player = Player::Current();
  auto& pump = player.state().Get<AsyncOperationPump>();
  if (pump.hook == 0)
    pump.hook = player.AddHook(FramePhase::Early, [&pump, &player] { pump.StepAll(player.time().frameCount()); });
  operation->scheduledFrame_ = player.time().frameCount();
  pump.pending.push_back(std::move(operation));
}

size_t AsyncOperation::Pending() {
  Player* player = Player::TryCurrent();
  if (!player) return 0;
  return player->state().Get<AsyncOperationPump>().pending.size();
}

}  // namespace engine

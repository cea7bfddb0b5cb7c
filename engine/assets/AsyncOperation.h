// Work that the engine spreads over frames: creating a bundle from memory, loading an asset from
// a bundle, loading a scene. The running player steps every pending operation once per frame, at
// the start of the frame (before any Update); an operation started in frame N is first stepped in
// frame N + 1. Callers poll isDone() and progress(), or co_await WaitUntil on them.
#pragma once

#include <cstdint>
#include <memory>

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  bool isDone() const { return done_; }
  // 0 to 1; 1 once done.
  virtual float progress() const { return done_ ? 1.0f : 0.0f; }

  // Hands an operation to the running player; it is stepped from the next frame on and kept
  // alive until it is done.
  static void Schedule(std::shared_ptr<AsyncOperation> operation);
  // Operations of the running player not done yet.
  static size_t Pending();

 protected:
  AsyncOperation() = default;
  // One step on the main thread; returns true when the operation is complete.
  virtual bool Step() = 0;

 private:
  friend struct AsyncOperationPump;
  bool done_ = false;
  uint64_t scheduledFrame_ = 0;
};

}  // namespace engine

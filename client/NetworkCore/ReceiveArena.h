// Memory for the packets one receive thread delivers. Each packet's block (its stream, the
// stream's reference count and its bytes) is cut from a large slab, so that a burst of packets
// queued faster than the main thread takes them costs one page fault per slab (huge pages where
// the system offers them) rather than one per 4 KB, and no heap lock. A slab is given back when
// the last packet cut from it is freed, on whatever thread that happens; one slab is kept back
// for reuse, so a connection that is drained every frame cycles through memory already mapped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace NetworkCore {

class ReceiveArena {
 public:
  static constexpr size_t kSlabSize = size_t{2} << 20;
  // Larger blocks come from the heap: one of them would use up much of a slab.
  static constexpr size_t kMaxBlock = size_t{16} << 10;

  // Runs a task on another thread, later. Once half of a slab is cut, the arena has it map and
  // fault in the next slab there, so that the receiving thread does not wait for the system to
  // clear fresh memory. Tasks must not run after the arena is destroyed.
  using Background = std::function<void(std::function<void()>)>;

  ReceiveArena() = default;
  explicit ReceiveArena(Background background) : background_(std::move(background)) {}
  ~ReceiveArena();
  ReceiveArena(const ReceiveArena&) = delete;
  ReceiveArena& operator=(const ReceiveArena&) = delete;

  static constexpr bool Fits(size_t bytes) { return bytes <= kMaxBlock; }
  // A 16-byte-aligned block of `bytes` (at most kMaxBlock). Only the owning thread allocates;
  // throws std::bad_alloc when no slab can be mapped.
  void* Allocate(size_t bytes);
  // Frees a block of `bytes` from any arena, on any thread; the arena itself may be gone.
  static void Free(void* block, size_t bytes);
  // Lets go of the slab being cut (its blocks stay valid until they are freed).
  void Release();

  // Slabs mapped and not yet unmapped, process-wide (the spare included).
  static size_t SlabsInUse();

 private:
  void PrepareNext();

  Background background_;
  std::atomic<uint8_t*> next_{nullptr};  // a slab made ready in the background
  std::atomic<bool> preparing_{false};
  uint8_t* slab_ = nullptr;  // the slab being cut
  size_t offset_ = 0;
  size_t blocks_ = 0;  // blocks cut from slab_
};

}  // namespace NetworkCore

#include "NetworkCore/ReceiveArena.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

namespace NetworkCore {

namespace {

// At the start of every slab: its reference count. While an arena cuts from the slab the count
// carries a bias instead of one count per block cut (no atomic operation per packet on the
// receive thread); frees take one each, and the arena takes the bias back less the blocks it cut
// when it lets the slab go. Whoever brings the count to zero gives the slab back.
struct SlabHeader {
  std::atomic<size_t> refs;
};
constexpr size_t kBias = size_t{1} << 40;
constexpr size_t kAlign = 16;
constexpr size_t kHeaderSize = (sizeof(SlabHeader) + kAlign - 1) / kAlign * kAlign;

std::atomic<size_t> slabsMapped{0};
std::mutex spareGuard;
uint8_t* spare = nullptr;  // one empty slab kept mapped (and so already faulted in)

// Under AddressSanitizer the parts of a slab not handed out are poisoned, so that a read past a
// packet's bytes or after its free is caught as it would be on the heap.
void PoisonBlocks(uint8_t* slab) {
  ASAN_POISON_MEMORY_REGION(slab + kHeaderSize, ReceiveArena::kSlabSize - kHeaderSize);
  (void)slab;
}

// Writes one byte per page, so that the pages are mapped and cleared now.
void FaultIn(uint8_t* slab) {
  for (size_t at = 0; at < ReceiveArena::kSlabSize; at += 4096) slab[at] = 0;
}

// An empty slab: the spare, else a new mapping (faulted in first when asked).
uint8_t* MapSlab(bool faultIn) {
  {
    std::lock_guard lock(spareGuard);
    if (spare != nullptr) return std::exchange(spare, nullptr);
  }
  // Twice the size, then the ends trimmed, so that the slab starts on a multiple of its size:
  // a block finds its slab by rounding its address down.
  const size_t size = ReceiveArena::kSlabSize;
  void* raw = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(raw);
  auto* slab = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + size - 1) & ~(size - 1));
  if (slab > base) ::munmap(base, static_cast<size_t>(slab - base));
  if (uint8_t* end = slab + size; end < base + 2 * size) ::munmap(end, static_cast<size_t>(base + 2 * size - end));
#ifdef MADV_HUGEPAGE
  ::madvise(slab, size, MADV_HUGEPAGE);  // a hint; without huge pages the slab is faulted in 4 KB pages
#endif
  if (faultIn) FaultIn(slab);
  PoisonBlocks(slab);
  slabsMapped.fetch_add(1, std::memory_order_relaxed);
  return slab;
}

// An empty slab: kept as the spare when there is none yet, else unmapped.
void GiveBack(uint8_t* slab) {
  {
    std::lock_guard lock(spareGuard);
    if (spare == nullptr) {
      PoisonBlocks(slab);
      spare = slab;
      return;
    }
  }
  ASAN_UNPOISON_MEMORY_REGION(slab, ReceiveArena::kSlabSize);  // the range may be mapped again by anyone
  ::munmap(slab, ReceiveArena::kSlabSize);
  slabsMapped.fetch_sub(1, std::memory_order_relaxed);
}

// Takes `count` references off the slab; the last one gives it back.
void DropSlab(uint8_t* slab, size_t count) {
  auto* header = reinterpret_cast<SlabHeader*>(slab);
  if (header->refs.fetch_sub(count, std::memory_order_acq_rel) == count) GiveBack(slab);
}

}  // namespace

ReceiveArena::~ReceiveArena() {
  Release();
  if (uint8_t* next = next_.exchange(nullptr)) GiveBack(next);
}

void ReceiveArena::PrepareNext() {
  if (!background_ || next_.load(std::memory_order_acquire) != nullptr || preparing_.exchange(true)) return;
  background_([this] {
    uint8_t* slab = nullptr;
    try {
      slab = MapSlab(true);
    } catch (const std::bad_alloc&) {
      // The receiving thread maps its next slab itself.
    }
    next_.store(slab, std::memory_order_release);
    preparing_.store(false, std::memory_order_release);
  });
}

void* ReceiveArena::Allocate(size_t bytes) {
  const size_t size = (bytes + kAlign - 1) / kAlign * kAlign;
  if (size > kMaxBlock) throw std::bad_alloc();
  if (slab_ == nullptr || offset_ + size > kSlabSize) {
    Release();
    uint8_t* slab = next_.exchange(nullptr, std::memory_order_acq_rel);
    if (slab == nullptr) slab = MapSlab(false);
    ::new (slab) SlabHeader{kBias};
    slab_ = slab;
    offset_ = kHeaderSize;
    blocks_ = 0;
  }
  ++blocks_;
  void* block = slab_ + offset_;
  const bool halfUsed = offset_ < kSlabSize / 2 && offset_ + size >= kSlabSize / 2;
  offset_ += size;
  // A connection that fills half a slab is likely to need another: it is made ready meanwhile.
  // A quiet one never holds more than the slab it cuts.
  if (halfUsed) PrepareNext();
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
  return block;
}

void ReceiveArena::Free(void* block, size_t bytes) {
  ASAN_POISON_MEMORY_REGION(block, bytes);
  (void)bytes;
  DropSlab(reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(block) & ~(kSlabSize - 1)), 1);
}

void ReceiveArena::Release() {
  if (slab_ == nullptr) return;
  DropSlab(std::exchange(slab_, nullptr), kBias - blocks_);
  offset_ = 0;
  blocks_ = 0;
}

size_t ReceiveArena::SlabsInUse() { return slabsMapped.load(std::memory_order_relaxed); }

}  // namespace NetworkCore

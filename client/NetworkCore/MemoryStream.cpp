#include "NetworkCore/MemoryStream.h"

#include "NetworkCore/ReceiveArena.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace NetworkCore {

namespace {
constexpr size_t kMaxLength = std::numeric_limits<uint32_t>::max();
}  // namespace

// What WithCapacity asks of the allocator: where to cut the block from, and where to tell the
// trailing bytes' address. It lives only for the allocation.
struct TrailingBytesRequest {
  ReceiveArena* arena;
  uint8_t* storage;
};

// Allocates the shared block of a stream with room for its bytes behind it. allocate_shared asks
// its allocator for the block before it builds the stream in it, so the stream's constructor is
// handed the address of the trailing bytes through the request. The allocator is kept in the
// block, so it is kept small: a copy only needs to know, when the block is freed, its size and
// whether it came from an arena.
template <class T>
struct TrailingBytesAllocator {
  using value_type = T;
  TrailingBytesRequest* request;  // valid during the allocation only
  uint32_t extra;
  bool fromArenas;  // an arena was given (the block is cut from it when it fits)

  TrailingBytesAllocator(TrailingBytesRequest* r, uint32_t extraBytes)
      : request(r), extra(extraBytes), fromArenas(r->arena != nullptr) {}
  template <class U>
  TrailingBytesAllocator(const TrailingBytesAllocator<U>& other)
      : request(other.request), extra(other.extra), fromArenas(other.fromArenas) {}

  // Rounded up so that the trailing bytes keep the block's alignment.
  static size_t Head(size_t n) {
    static_assert(alignof(T) <= 16 && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return (n * sizeof(T) + 15) / 16 * 16;
  }
  bool InArena(size_t total) const { return fromArenas && ReceiveArena::Fits(total); }

  T* allocate(size_t n) {
    const size_t head = Head(n);
    const size_t total = head + extra;
    auto* block = static_cast<uint8_t*>(InArena(total) ? request->arena->Allocate(total) : ::operator new(total));
    request->storage = block + head;
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* p, size_t n) {
    if (const size_t total = Head(n) + extra; InArena(total)) {
      ReceiveArena::Free(p, total);
    } else {
      ::operator delete(static_cast<void*>(p));
    }
  }
  // The stream's inline constructor is private to it and to this allocator.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const TrailingBytesAllocator<U>& other) const {
    return extra == other.extra && fromArenas == other.fromArenas;
  }
};

std::shared_ptr<MemoryStream> MemoryStream::WithCapacity(size_t capacity, ReceiveArena* arena) {
  if (capacity > kMaxLength) throw std::length_error("MemoryStream: longer than 4 GB");
  TrailingBytesRequest request{arena, nullptr};
  return std::allocate_shared<MemoryStream>(
      TrailingBytesAllocator<MemoryStream>(&request, static_cast<uint32_t>(capacity)), Inline{},
      static_cast<uint8_t* const*>(&request.storage), capacity);
}

void MemoryStream::Reserve(size_t count) {
  if (count <= capacity_) return;
  if (count > kMaxLength) throw std::length_error("MemoryStream: longer than 4 GB");
  auto grown = std::make_unique<uint8_t[]>(count);
  if (size_ > 0) std::memcpy(grown.get(), data_, size_);
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = count;
}

void MemoryStream::Write(const uint8_t* data, size_t count) {
  if (count == 0) return;
  const size_t end = position_ + count;
  // Doubling, so that many small writes copy the contents only a few times.
  if (end > capacity_) Reserve(std::max<size_t>(end, std::min<size_t>(size_t{capacity_} * 2, kMaxLength)));
  std::memcpy(data_ + position_, data, count);
  position_ = static_cast<uint32_t>(end);
  if (position_ > size_) size_ = position_;
}

size_t MemoryStream::Read(uint8_t* out, size_t count) {
  const size_t n = std::min<size_t>(count, size_ - position_);
  if (n > 0) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

}  // namespace NetworkCore

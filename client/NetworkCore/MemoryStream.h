// An in-memory byte stream: a growable buffer with a read/write position. Packet bodies travel
// in one from the receive thread to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace NetworkCore {

class ReceiveArena;

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); Rewind(); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // A shared stream whose first `capacity` bytes live in the same block as the stream and its
  // reference count: one allocation per received packet instead of three, cut from `arena` when
  // one is given and the block fits it. Writing past the capacity moves the contents to a buffer
  // of their own.
  static std::shared_ptr<MemoryStream> WithCapacity(size_t capacity, ReceiveArena* arena = nullptr);

  // Writes at the position (overwriting, then growing) and moves the position past the bytes.
  void Write(const uint8_t* data, size_t count);
  void Write(std::string_view text) { Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  // Reads up to `count` bytes from the position; returns how many were read.
  size_t Read(uint8_t* out, size_t count);

  // Makes room for `count` bytes in all (no change to the contents).
  void Reserve(size_t count);
  size_t Length() const { return size_; }
  size_t Position() const { return position_; }
  void SetPosition(size_t position) { position_ = position < size_ ? static_cast<uint32_t>(position) : size_; }
  void Rewind() { position_ = 0; }

  // The whole contents, whatever the position.
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  std::vector<uint8_t> ToArray() const { return std::vector<uint8_t>(data_, data_ + size_); }
  std::string ToString() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

 private:
  struct Inline {};
  MemoryStream(Inline, uint8_t* const* storage, size_t capacity)
      : data_(*storage), capacity_(static_cast<uint32_t>(capacity)) {}
  template <class T>
  friend struct TrailingBytesAllocator;

  // 32-bit lengths keep a packet's block small (a stream holds at most 4 GB).
  uint8_t* data_ = nullptr;  // the inline bytes or heap_
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;
  std::unique_ptr<uint8_t[]> heap_;
};

}  // namespace NetworkCore

// An in-memory byte stream: a growable buffer with a read/write position. Packet bodies travel
// in one from the receive thread to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NetworkCore {

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : buffer_(std::move(bytes)) {}

  // Writes at the position (overwriting, then growing) and moves the position past the bytes.
  void Write(const uint8_t* data, size_t count);
  void Write(std::string_view text) { Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  // Reads up to `count` bytes from the position; returns how many were read.
  size_t Read(uint8_t* out, size_t count);

  // Makes room for `count` bytes in all (no change to the contents).
  void Reserve(size_t count) { buffer_.reserve(count); }
  size_t Length() const { return buffer_.size(); }
  size_t Position() const { return position_; }
  void SetPosition(size_t position) { position_ = position < buffer_.size() ? position : buffer_.size(); }
  void Rewind() { position_ = 0; }

  // The whole contents, whatever the position.
  const std::vector<uint8_t>& bytes() const { return buffer_; }
  std::vector<uint8_t> ToArray() const { return buffer_; }
  std::string ToString() const { return std::string(buffer_.begin(), buffer_.end()); }

 private:
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
};

}  // namespace NetworkCore

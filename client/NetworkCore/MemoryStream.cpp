#include "NetworkCore/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace NetworkCore {

void MemoryStream::Write(const uint8_t* data, size_t count) {
  if (count == 0) return;
  if (position_ + count > buffer_.size()) buffer_.resize(position_ + count);
  std::memcpy(buffer_.data() + position_, data, count);
  position_ += count;
}

size_t MemoryStream::Read(uint8_t* out, size_t count) {
  const size_t n = std::min(count, buffer_.size() - position_);
  if (n > 0) std::memcpy(out, buffer_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace NetworkCore

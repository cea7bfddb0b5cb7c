/*
 * Accepts PNG images by their first 24 bytes, without decompressing pixels. Decode checks the
 * header, then the pixel count against a process-wide limit, and keeps the encoded bytes in the
 * texture.
 */
#include "engine/assets/Texture.h"

#include <atomic>

namespace engine {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Relaxed access is enough because no other data is published through this value.
std::atomic<uint64_t> gMaxPixels{Texture2D::kDefaultMaxPixels};

// Going through unsigned char stops bytes above 0x7F from being sign-extended. Bytes 0, 0, 1, 0
// give 256. The caller must ensure that at + 3 is in range.
uint32_t BigEndian32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

uint64_t Texture2D::MaxPixels() { return gMaxPixels.load(std::memory_order_relaxed); }

void Texture2D::SetMaxPixels(uint64_t pixels) {
  // 0 restores the default limit.
  gMaxPixels.store(pixels == 0 ? kDefaultMaxPixels : pixels, std::memory_order_relaxed);
}

bool Texture2D::ReadHeader(std::string_view bytes, uint32_t& w, uint32_t& h, std::string& error) {
  // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4).
  if (bytes.size() < 24) {
    error = "the image is too short for a PNG header";
    return false;
  }
  for (size_t i = 0; i < 8; ++i) {
    if (static_cast<unsigned char>(bytes[i]) != kPngSignature[i]) {
      error = "the image is not a PNG";
      return false;
    }
  }
  if (bytes.compare(12, 4, "IHDR") != 0) {
    error = "the PNG does not start with its header chunk";
    return false;
  }
  w = BigEndian32(bytes, 16);
  h = BigEndian32(bytes, 20);
  // PNG limits a dimension to 2^31 - 1, and 0 is no image.
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) {
    error = "the PNG has no valid size";
    return false;
  }
  return true;
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::string name, std::string bytes, std::string& error) {
  uint32_t w = 0, h = 0;
  if (!ReadHeader(bytes, w, h, error)) return nullptr;
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  const uint64_t pixels = uint64_t{w} * h;
  if (pixels > MaxPixels()) {
    error = "the image is " + std::to_string(w) + "x" + std::to_string(h) + " pixels, more than the " +
            std::to_string(MaxPixels()) + " allowed";
    return nullptr;
  }
  std::shared_ptr<Texture2D> t(new Texture2D());
  t->name_ = std::move(name);
  // ReadHeader capped both sides at 2^31 - 1, so they fit an int.
  t->width_ = static_cast<int>(w);
  t->height_ = static_cast<int>(h);
  t->bytes_ = std::move(bytes);
  return t;
}

}  // namespace engine

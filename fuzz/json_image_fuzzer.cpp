// libFuzzer target of the reader of outside JSON and the image header check: whatever the bytes,
// the reader refuses or parses without crashing, what it accepts nests no deeper than its limit,
// its error texts stay short and printable, and the header check agrees with the pixel cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/assets/Texture.h"
#include "engine/util/Excerpt.h"
#include "engine/util/Json.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  engine::json::Limits limits;
  limits.maxDepth = 16;
  limits.maxBytes = 8192;
  std::string error;
  const auto doc = engine::json::Read(text, &error, limits);
  if (doc.is_discarded()) {
    Require(!error.empty() && error.size() < 300 && Printable(error));
  } else {
    Require(error.empty());
    Require(engine::json::NestingDepth(text, limits.maxDepth) <= limits.maxDepth);
    Require(text.size() <= limits.maxBytes);
  }
  (void)engine::json::ReadOrdered(text, nullptr, limits);

  const std::string excerpt = engine::Excerpt(text, 64);
  Require(Printable(excerpt));

  uint32_t w = 0, h = 0;
  std::string why;
  const bool header = engine::Texture2D::ReadHeader(text, w, h, why);
  auto texture = engine::Texture2D::Decode("fuzz", std::string(text), why);
  if (texture) Require(header && uint64_t{w} * h <= engine::Texture2D::MaxPixels() && texture->width() > 0);
  if (!header) Require(!texture);
  return 0;
}

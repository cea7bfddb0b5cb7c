// A 2D texture: the encoded bytes of a PNG image and its size in pixels (from the PNG header).
// Nothing here draws; the UI keeps the texture for the image components that show it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Texture2D {
 public:
  // The most pixels (width x height, read from the header before anything is decoded) an image
  // may have; a larger one is refused. 4096 x 4096 is generous for a phone's UI.
  static constexpr uint64_t kDefaultMaxPixels = uint64_t{4096} * 4096;
  static uint64_t MaxPixels();
  static void SetMaxPixels(uint64_t pixels);  // 0: the default

  // Null (reason in `error`) when the bytes do not start with a PNG header of a non-empty image,
  // or the image has more than MaxPixels() pixels.
  static std::shared_ptr<Texture2D> Decode(std::string name, std::string bytes, std::string& error);
  // The size a PNG header declares, with the same checks as Decode (but not the pixel cap);
  // false with the reason in `error` when the bytes are not a PNG header.
  static bool ReadHeader(std::string_view bytes, uint32_t& width, uint32_t& height, std::string& error);

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& bytes() const { return bytes_; }

 private:
  Texture2D() = default;
  std::string name_;
  std::string bytes_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace engine

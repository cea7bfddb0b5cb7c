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
  // Null (reason in `error`) when the bytes do not start with a PNG header of a non-empty image.
  static std::shared_ptr<Texture2D> Decode(std::string name, std::string bytes, std::string& error);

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

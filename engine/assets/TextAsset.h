// A text asset: the bytes of a text or binary file shipped in a bundle or among the built-in
// resources (scripts, configuration tables, raw data).
#pragma once

#include <memory>
#include <string>

namespace engine {

class TextAsset {
 public:
  TextAsset(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}

  const std::string& name() const { return name_; }
  // The content as stored (a text in UTF-8, or raw bytes).
  const std::string& text() const { return bytes_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string name_;
  std::string bytes_;
};

}  // namespace engine

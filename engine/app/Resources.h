// The package's built-in resources: files under Resources/, named by their path with the last
// extension removed ("UIPrefab/UpdatePanel" is Resources/UIPrefab/UpdatePanel.json, the text
// "main/lua/ui.main.lua" is Resources/main/lua/ui.main.lua.txt). Templates among them are read
// through engine/assets/BuiltInTemplates.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

class Resources {
 public:
  explicit Resources(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  // The bytes of a text resource; empty optional when there is none.
  std::optional<std::string> LoadText(const std::string& path) const;
  // The file behind a resource path, preferring the given extensions in order.
  std::optional<std::filesystem::path> Locate(const std::string& path,
                                              std::initializer_list<const char*> preferred) const;

 private:
  std::filesystem::path root_;
};

}  // namespace engine

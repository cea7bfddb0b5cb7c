#include "engine/app/Resources.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace engine {
namespace {

// An empty file succeeds with empty text; false means it could not be opened.
bool ReadFile(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Resource paths are package-relative: nothing may name a file outside Resources/.
bool IsSafeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  std::filesystem::path p(path);
  // Compares whole components: "ui/a..b" passes, "ui/../b" does not.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

std::optional<std::filesystem::path> Resources::Locate(const std::string& path,
                                                       std::initializer_list<const char*> preferred) const {
  if (!IsSafeRelative(path)) return std::nullopt;
  const std::filesystem::path rel(path);
  const std::filesystem::path dir = root_ / rel.parent_path();
  const std::string name = rel.filename().string();
  // The extension is appended, not replaced, so "menu.v2" finds "menu.v2.json".
  for (const char* ext : preferred) {
    std::filesystem::path candidate = dir / (name + ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  // Any other single extension.
  std::error_code ec;
  // Directory order is unspecified, so several matches have no fixed winner. A missing folder sets
  // ec and skips the loop.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const auto& file = it->path();
    if (file.has_extension() && file.stem().string() == name) return file;
  }
  return std::nullopt;
}

std::optional<std::string> Resources::LoadText(const std::string& path) const {
  auto file = Locate(path, {".txt", ".bytes", ".json", ".xml"});
  if (!file) return std::nullopt;
  std::string text;
  if (!ReadFile(*file, text)) return std::nullopt;
  return text;
}

}  // namespace engine

// Credentials kept apart from the ordinary preferences: a file of its own in the persistent data
// folder, readable and writable only by its owner, replaced whole on every change. Values are
// never logged.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace engine {

class SecureStore {
 public:
  static constexpr const char* kFileName = "secure-store.json";

  // Opens the store in `folder` (created when missing). An unreadable or damaged file reads as
  // empty; the next change replaces it.
  explicit SecureStore(const std::filesystem::path& folder);

  std::optional<std::string> Get(const std::string& key) const;
  void Set(const std::string& key, const std::string& value);
  void Delete(const std::string& key);

  const std::filesystem::path& file() const { return file_; }

 private:
  void Load();
  void Save() const;

  std::filesystem::path file_;
  std::map<std::string, std::string> values_;
};

}  // namespace engine

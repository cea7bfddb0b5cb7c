// Player preferences: typed values by key (int, float, text), kept in an SQLite database in the
// persistent data folder. Every change is written at once, so a crash loses nothing set before it.
// The database and its "-wal"/"-shm" files are owner-only. A file that is not a usable store (damaged,
// foreign, unreadable) is renamed to "preferences.sqlite.broken-<time>" (with its "-wal"/"-shm"),
// logged as an error, and the store starts empty; only when a fresh store cannot be made either
// does the constructor throw std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace engine {

class Preferences {
 public:
  static constexpr const char* kFileName = "preferences.sqlite";

  // Opens (creating if needed) the store in `folder`. An empty folder keeps values in memory.
  explicit Preferences(const std::filesystem::path& folder);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  void SetInt(const std::string& key, int32_t value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  // A value stored under another type reads as absent (the default).
  int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = {}) const;
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Values are durable as soon as they are set; kept for callers that flush explicitly.
  void Save() {}

  const std::filesystem::path& file() const { return file_; }

 private:
  enum class Kind { Int = 0, Float = 1, Text = 2 };
  bool Open(const std::string& target, std::string& error);
  std::string SetAside();
  void Exec(const char* sql) const;
  void Put(const std::string& key, Kind kind, const void* blob, int size, int64_t i, double f);

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
};

}  // namespace engine

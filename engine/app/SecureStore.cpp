/*
 * Holds credentials in memory as a map of texts and mirrors them to one JSON file. The constructor
 * loads the file once; from then on Get reads only the map, while Set, and a Delete that removed
 * something, rewrite the whole file through Save.
 */
#include "engine/app/SecureStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/app/Log.h"

namespace engine {

SecureStore::SecureStore(const std::filesystem::path& folder) : file_(folder / kFileName) { Load(); }

void SecureStore::Load() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  const auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    Log::Warning("SecureStore: {0} is damaged and reads as empty", file_.string());
    return;
  }
  // Entries that are not strings are skipped, so they are gone from the file after the next Save.
  for (const auto& [k, v] : j.items())
    if (v.is_string()) values_[k] = v.get<std::string>();
}

std::optional<std::string> SecureStore::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SecureStore::Set(const std::string& key, const std::string& value) {
  values_[key] = value;
  Save();
}

void SecureStore::Delete(const std::string& key) {
  if (values_.erase(key) > 0) Save();
}

// Written to a private temporary file, flushed, then renamed over the store: a crash leaves the
// old or the new contents, and the file is never readable by others, not even for a moment.
void SecureStore::Save() const {
  std::filesystem::create_directories(file_.parent_path());
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : values_) j[k] = v;
  const std::string text = j.dump();
  // Next to the store, so that the rename stays within one file system and can replace the file in
  // one step.
  const std::filesystem::path temp = file_.string() + ".tmp";
  // The mode here counts only when open creates the file; fchmod covers a temporary file left from
  // an earlier run.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("SecureStore: cannot write " + temp.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  size_t done = 0;
  // A write may take only part of the text, so the loop goes on from `done`.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("SecureStore: cannot write " + temp.string() + ": " + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  std::filesystem::rename(temp, file_);
}

}  // namespace engine

/*
 * Keeps one row per key in the table prefs, where a kind number tells which value column counts.
 * The constructor drives the opening: Open checks and prepares the file, and after a failure
 * SetAside moves it away and Open gets a second try. The setters all go through Put, while each
 * getter runs its own query filtered by kind. Errors in Exec or in preparing a statement throw,
 * whereas a failed write in Put is logged and the call returns. An empty file_ marks the store in
 * memory.
 */
#include "engine/app/Preferences.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <stdexcept>
#include <system_error>

#include "engine/app/Log.h"

namespace engine {
namespace {

// A prepared statement released on every path.
class Statement {
 public:
  // When preparing fails, SQLite leaves stmt_ null, so nothing leaks although the destructor does
  // not run after a throwing constructor.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("preferences: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

Preferences::Preferences(const std::filesystem::path& folder) {
  if (folder.empty()) {
    std::string error;
    if (!Open(":memory:", error)) throw std::runtime_error("preferences: cannot open a store in memory: " + error);
    return;
  }
  std::error_code ec;
  // The error is dropped because a folder that cannot be made shows up as a failure in Open.
  std::filesystem::create_directories(folder, ec);
  file_ = folder / kFileName;
  std::string error;
  if (Open(file_.string(), error)) return;
  // A damaged or foreign file in its place: keep it aside for inspection and start afresh rather
  // than fail every start.
  const std::string aside = SetAside();
  Log::Error("Preferences: {0} cannot be used ({1}); it is kept aside as {2} and the preferences start empty.",
             file_.string(), error, aside);
  // SetAside ignores failed renames; a file that could not be moved is met again here, and a
  // second failure is thrown.
  std::string again;
  if (!Open(file_.string(), again))
    throw std::runtime_error("preferences: cannot open " + file_.string() + ": " + again);
}

bool Preferences::Open(const std::string& target, std::string& error) {
  // The descriptor is closed before SQLite opens the file, because closing it later would drop the
  // process's POSIX locks on it. O_NOFOLLOW refuses a symbolic link, which the constructor then
  // sets aside like a damaged file.
  if (!file_.empty()) {
    // Owner-only from the start; SQLite gives its "-wal" and "-shm" files the same permissions.
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  if (sqlite3_open_v2(target.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. A failed open can still
    // leave a handle to release.
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  try {
    sqlite3_busy_timeout(db_, 2000);
    // Read before anything is written, so a file that is set aside stays as it was: a damaged
    // file fails here, and so does a table of another shape (a foreign database).
    auto read = [this](const char* sql) {
      Statement st(db_, sql);
      if (const int rc = sqlite3_step(st.get()); rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db_));
      return sqlite3_column_int(st.get(), 0);
    };
    // A new, empty file has no such table, so the count is 0 and the second query is skipped.
    // Naming every column makes that query fail to prepare when one is missing.
    if (read("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'") > 0)
      read("SELECT count(key), count(kind), count(ival), count(fval), count(tval) FROM prefs");
    // With WAL and NORMAL a commit is in the log file when the call returns, without a disk sync
    // each time, so it outlives a crash of the process.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
         "ival INTEGER, fval REAL, tval BLOB)");
  } catch (const std::exception& e) {
    error = e.what();
    // Unwinding has already finalized the statement inside read, which sqlite3_close needs in
    // order to succeed. SetAside relies on the file being closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

std::string Preferences::SetAside() {
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  std::string aside;
  for (int n = 0; n < 1000; ++n) {
    aside = file_.string() + ".broken-" + stamp + (n ? "-" + std::to_string(n) : std::string());
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link also counts as taken. If the
    // plain stamped name is in use, "-1" is tried next, then "-2".
    if (!std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) break;
  }
  // The "-wal" file may hold committed changes that the main file lacks, so it moves along under
  // the name SQLite would look for beside the renamed database.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    const std::string from = file_.string() + suffix;
    if (std::filesystem::exists(std::filesystem::symlink_status(from, ec)))
      std::filesystem::rename(from, aside + suffix, ec);
  }
  return aside;
}

Preferences::~Preferences() { sqlite3_close(db_); }

void Preferences::Exec(const char* sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied first, because the text is freed before the throw.
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("preferences: " + message);
  }
}

// Replaces the whole row, so setting a key under another type drops its old value. A null blob
// means a number. The kind numbers are stored in the file and repeated as 0, 1 and 2 in the
// getters' queries, so enum and queries must agree.
void Preferences::Put(const std::string& key, Kind kind, const void* blob, int size, int64_t i, double f) {
  Statement st(db_, "INSERT OR REPLACE INTO prefs (key, kind, ival, fval, tval) VALUES (?1, ?2, ?3, ?4, ?5)");
  sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st.get(), 2, static_cast<int>(kind));
  sqlite3_bind_int64(st.get(), 3, i);
  sqlite3_bind_double(st.get(), 4, f);
  if (blob)
    sqlite3_bind_blob(st.get(), 5, blob, size, SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(st.get(), 5);
  if (sqlite3_step(st.get()) != SQLITE_DONE) Log::Error("Preferences: cannot store {0}: {1}", key, sqlite3_errmsg(db_));
}

void Preferences::SetInt(const std::string& key, int32_t value) { Put(key, Kind::Int, nullptr, 0, value, 0); }
void Preferences::SetFloat(const std::string& key, float value) { Put(key, Kind::Float, nullptr, 0, 0, value); }
void Preferences::SetString(const std::string& key, const std::string& value) {
  // A zero-length blob must still be non-null.
  static const char kEmpty = 0;
  Put(key, Kind::Text, value.empty() ? &kEmpty : value.data(), static_cast<int>(value.size()), 0, 0);
}

int32_t Preferences::GetInt(const std::string& key, int32_t defaultValue) const {
  Statement st(db_, "SELECT ival FROM prefs WHERE key = ?1 AND kind = 0");
  sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st.get()) == SQLITE_ROW) return static_cast<int32_t>(sqlite3_column_int64(st.get(), 0));
  return defaultValue;
}

float Preferences::GetFloat(const std::string& key, float defaultValue) const {
  Statement st(db_, "SELECT fval FROM prefs WHERE key = ?1 AND kind = 1");
  sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st.get()) == SQLITE_ROW) return static_cast<float>(sqlite3_column_double(st.get(), 0));
  return defaultValue;
}

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) const {
  Statement st(db_, "SELECT tval FROM prefs WHERE key = ?1 AND kind = 2");
  sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st.get()) == SQLITE_ROW) {
    // SQLite returns null for a zero-length blob, hence the empty string. The bytes last only
    // until the statement is finalized, so they are copied; the explicit size keeps zero bytes
    // inside the text.
    const void* data = sqlite3_column_blob(st.get(), 0);
    const int size = sqlite3_column_bytes(st.get(), 0);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
  }
  return defaultValue;
}

// Ignores the kind: after SetInt this is true, while GetString still returns its default.
bool Preferences::HasKey(const std::string& key) const {
  Statement st(db_, "SELECT 1 FROM prefs WHERE key = ?1");
  sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.get()) == SQLITE_ROW;
}

void Preferences::DeleteKey(const std::string& key) {
  Statement st(db_, "DELETE FROM prefs WHERE key = ?1");
  sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_step(st.get());
}

// Removes the rows but keeps the table, so setters work at once afterwards.
void Preferences::DeleteAll() { Exec("DELETE FROM prefs"); }

}  // namespace engine

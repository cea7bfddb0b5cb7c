/*
 * Exercises a key-value store kept in an SQLite file inside a given folder. Values are written
 * through one object and read back through the same object or through a second one opened later on
 * the folder. The last test puts various unusable files where the store belongs and checks that
 * the constructor moves each aside, logs it and starts empty.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <vector>

#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "support/TestPlayer.h"

namespace {

TEST(PreferencesTest, TypedValuesPersistAcrossReopen) {
  tests::TempDir dir;
  {
    // The inner scope closes this store before the same folder is opened again, so the values
    // below come from the file and not from memory.
    engine::Preferences p(dir.path());
    p.SetInt("IsDecompression", 1);
    p.SetFloat("volume", 0.25f);
    // The explicit length of 12 covers 6 bytes of UTF-8 text, the NUL and the 5 letters after it.
    // Built from the bare literal, the string would stop at the NUL and the test would prove
    // nothing about embedded zeros.
    p.SetString("name", std::string("校长\0bytes", 12));
    p.SetString("empty", "");
  }
  engine::Preferences p(dir.path());
  EXPECT_EQ(p.GetInt("IsDecompression"), 1);
  EXPECT_FLOAT_EQ(p.GetFloat("volume"), 0.25f);
  EXPECT_EQ(p.GetString("name"), std::string("校长\0bytes", 12));
  EXPECT_TRUE(p.HasKey("empty"));
  // A stored empty string is a value, so the default must not replace it.
  EXPECT_EQ(p.GetString("empty", "default"), "");
  EXPECT_EQ(p.GetString("volume", "default"), "default") << "another type reads as absent";
  EXPECT_EQ(p.GetInt("missing", 42), 42);
}

TEST(PreferencesTest, DeleteKeyAndDeleteAll) {
  tests::TempDir dir;
  engine::Preferences p(dir.path());
  p.SetString("a", "1");
  p.SetString("b", "2");
  // Writing an existing key replaces its value instead of adding a second row or failing.
  p.SetString("a", "3");
  EXPECT_EQ(p.GetString("a"), "3");
  p.DeleteKey("a");
  EXPECT_FALSE(p.HasKey("a"));
  EXPECT_TRUE(p.HasKey("b"));
  p.DeleteAll();
  EXPECT_FALSE(p.HasKey("b"));
}

TEST(PreferencesTest, KeysAreDataNotSql) {
  tests::TempDir dir;
  engine::Preferences p(dir.path());
  // Pasted into a statement, this key would close the literal and drop the table. The write of
  // "other" afterwards shows that the table is still there.
  const std::string key = "x'); DROP TABLE prefs; --";
  p.SetString(key, "v");
  EXPECT_EQ(p.GetString(key), "v");
  p.SetString("other", "w");
  EXPECT_EQ(p.GetString("other"), "w");
}

}  // namespace

namespace {

// A file in the store's place that is no usable store (or a link, never followed) is kept aside,
// logged, and the store starts empty; a start never fails on it.
TEST(PreferencesTest, AnUnusableFileIsKeptAsideAndTheStoreStartsEmpty) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"not a database", [](const std::filesystem::path& f) { tests::WriteFile(f, "not a database, just text\n"); }},
      {"a database of another shape",
       [](const std::filesystem::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         // The table has the expected name but other columns, so a check for the table's existence
         // alone would accept this file.
         sqlite3_exec(db, "CREATE TABLE prefs (x INTEGER); INSERT INTO prefs VALUES (1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"a damaged header",
       [](const std::filesystem::path& f) {
         { engine::Preferences p(f.parent_path()); p.SetInt("k", 1); }
         std::string bytes = tests::ReadFile(f);
         // An SQLite file begins with a 100-byte header whose first 16 bytes are its signature.
         // Leaving those intact and overwriting bytes 16 to 99 gives a file that still announces
         // itself as a database but cannot be used.
         for (size_t i = 16; i < 100 && i < bytes.size(); ++i) bytes[i] = '\xff';
         tests::WriteFile(f, bytes);
         // The side files go too, so that no leftover log can supply a good copy of the damaged
         // page.
         std::filesystem::remove(f.string() + "-wal");
         std::filesystem::remove(f.string() + "-shm");
       }},
      {"a symbolic link to another store",
       [](const std::filesystem::path& f) {
         // The link's target is a healthy store holding "k", so following the link would make
         // HasKey("k") true below.
         const auto elsewhere = f.parent_path() / "elsewhere";
         { engine::Preferences p(elsewhere); p.SetInt("k", 1); }
         std::filesystem::create_symlink(elsewhere / engine::Preferences::kFileName, f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tests::TempDir dir;
    const auto file = dir.path() / engine::Preferences::kFileName;
    c.make(file);
    // Reading goes through a link, so in that case these are the target's bytes. The moved link is
    // read the same way later, which also shows that the target was not changed.
    const std::string before = tests::ReadFile(file);
    // The capture has to exist before the store is constructed, because the constructor does the
    // logging.
    engine::LogCapture log;
    engine::Preferences p(dir.path());
    EXPECT_FALSE(p.HasKey("k"));
    p.SetString("k", "v");
    EXPECT_EQ(p.GetString("k"), "v");
    // A database may leave -wal and -shm companions under the new name. They are skipped so that
    // the count stands for kept stores.
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("preferences.sqlite.broken-") &&
          !e.path().filename().string().ends_with("-wal") && !e.path().filename().string().ends_with("-shm"))
        aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(tests::ReadFile(aside[0]) == before) << "kept as it was";
    EXPECT_TRUE(log.ContainsSubstring(engine::LogLevel::Error, "kept aside as " + aside[0].string()));
  }
}

}  // namespace

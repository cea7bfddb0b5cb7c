#include <gtest/gtest.h>

#include "engine/app/Preferences.h"
#include "support/TestPlayer.h"

namespace {

TEST(PreferencesTest, TypedValuesPersistAcrossReopen) {
  tests::TempDir dir;
  {
    engine::Preferences p(dir.path());
    p.SetInt("IsDecompression", 1);
    p.SetFloat("volume", 0.25f);
    p.SetString("name", std::string("校长\0bytes", 12));
    p.SetString("empty", "");
  }
  engine::Preferences p(dir.path());
  EXPECT_EQ(p.GetInt("IsDecompression"), 1);
  EXPECT_FLOAT_EQ(p.GetFloat("volume"), 0.25f);
  EXPECT_EQ(p.GetString("name"), std::string("校长\0bytes", 12));
  EXPECT_TRUE(p.HasKey("empty"));
  EXPECT_EQ(p.GetString("empty", "default"), "");
  EXPECT_EQ(p.GetString("volume", "default"), "default") << "another type reads as absent";
  EXPECT_EQ(p.GetInt("missing", 42), 42);
}

TEST(PreferencesTest, DeleteKeyAndDeleteAll) {
  tests::TempDir dir;
  engine::Preferences p(dir.path());
  p.SetString("a", "1");
  p.SetString("b", "2");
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
  const std::string key = "x'); DROP TABLE prefs; --";
  p.SetString(key, "v");
  EXPECT_EQ(p.GetString(key), "v");
  p.SetString("other", "w");
  EXPECT_EQ(p.GetString("other"), "w");
}

}  // namespace

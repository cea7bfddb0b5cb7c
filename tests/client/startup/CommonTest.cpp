/*
 * Checks the helpers that save and load player preferences, the id generator and the navigation
 * mesh test. With SysCfg::isEncrypt on, saving encrypts the text with SysCfg::key and stores it as
 * Base64; loading reverses this and returns text that does not decrypt unchanged. The preference
 * tests use the helpers and the player's own store side by side, so they can see the raw stored
 * form.
 */
#include <gtest/gtest.h>

#include <set>

#include "Common.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "engine/util/Base64.h"
#include "engine/util/Xxtea.h"
#include "engine/world/NavMesh.h"
#include "support/TestPlayer.h"

namespace {

class CommonPrefsTest : public ::testing::Test {
 protected:
  tests::TestPlayer tp;
  engine::Preferences& prefs() { return tp.player().preferences(); }
};

TEST_F(CommonPrefsTest, EncryptedValuesRoundTripAndAreStoredAsCipherText) {
  ASSERT_TRUE(SysCfg::isEncrypt);
  const std::string value = "校长的学校 level=12";
  ASSERT_TRUE(Common::SavePlayerPrefs("school", value));
  const std::string stored = prefs().GetString("school");
  EXPECT_NE(stored, value);
  auto cipher = engine::Base64Decode(stored);
  ASSERT_TRUE(cipher) << "stored in its text form";
  // Undoes the two layers by hand, Base64 first and then the cipher, to pin the stored format as
  // well as the round trip.
  EXPECT_EQ(engine::XxteaDecrypt(*cipher, SysCfg::key), value);
  EXPECT_EQ(Common::LoadPlayerPrefs("school", ""), value);
}

TEST_F(CommonPrefsTest, ValuesNotInTheCipherFormPassThrough) {
  // Stored by another writer as plain text; the second is valid base64 but not a cipher text.
  for (const std::string plain : {"plain text, not base64", "abcd", "QUJDREVGR0g="}) {
    prefs().SetString("other", plain);
    EXPECT_EQ(Common::LoadPlayerPrefs("other", "d"), plain);
  }
  // A missing key yields the default as given, even when the default is not cipher text.
  EXPECT_EQ(Common::LoadPlayerPrefs("absent", "not ciphertext!"), "not ciphertext!");
  EXPECT_EQ(Common::LoadPlayerPrefs("absent", ""), "");
}

TEST_F(CommonPrefsTest, EmptyValuesAreRefused) {
  engine::LogCapture cap;
  prefs().SetString("k", "kept");
  EXPECT_FALSE(Common::SavePlayerPrefs("k", ""));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "需要保存的值为空"));
  // The refusal happens before the store is touched, so the earlier value survives.
  EXPECT_EQ(prefs().GetString("k"), "kept");
}

TEST_F(CommonPrefsTest, WithoutEncryptionValuesAreStoredAsGiven) {
  SysCfg::isEncrypt = false;
  ASSERT_TRUE(Common::SavePlayerPrefs("k", "value"));
  EXPECT_EQ(prefs().GetString("k"), "value");
  EXPECT_EQ(Common::LoadPlayerPrefs("k", ""), "value");
  SysCfg::isEncrypt = true;
}

TEST_F(CommonPrefsTest, ClearDeletesEverything) {
  engine::LogCapture cap;
  prefs().SetString("a", "1");
  prefs().SetInt("b", 2);
  Common::ClearPalyerData();
  EXPECT_FALSE(prefs().HasKey("a"));
  EXPECT_FALSE(prefs().HasKey("b"));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Info, "清除成功"));
}

TEST(CommonTest, GuidsHaveTheCanonicalFormAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = Common::GetGuid();
    ASSERT_EQ(g.size(), 36u);
    for (size_t pos = 0; pos < g.size(); ++pos) {
      // Dashes at these positions split the 36 characters into groups of 8, 4, 4, 4 and 12; the
      // rest must be lowercase hex digits.
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
        EXPECT_EQ(g[pos], '-') << g;
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[pos])) && !std::isupper(static_cast<unsigned char>(g[pos])))
            << g;
    }
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(CommonTest, IsOnNavMeshWithinFiveHundredths) {
  tests::TestPlayer tp;
  // The triangle lies flat at height 0 and contains the origin, so the points differ from it in
  // height alone: 0.04 is within the 0.05 limit and 0.06 is beyond it.
  engine::NavMesh::Of(tp.player()).AddTriangle({-10, 0, -10}, {10, 0, -10}, {0, 0, 10});
  EXPECT_TRUE(Common::IsOnNavMesh({0, 0.04f, 0}));
  EXPECT_FALSE(Common::IsOnNavMesh({0, 0.06f, 0}));
}

}  // namespace

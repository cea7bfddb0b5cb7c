// Dotted version numbers: which of two is newer, and what is logged when they cannot be compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "engine/app/Log.h"

namespace {

using AssetsManager::AssetsUpdate::Manifests::Manifest;
using engine::LogCapture;
using engine::LogLevel;

// Checks how dotted version strings are ordered and what is logged when they cannot be. Each row
// holds two versions, the expected result and the exact error texts. A result of 0 means either
// equal or not comparable, and only the log tells the two apart. The second test makes the same
// comparison through the version attributes of two documents.
struct VersionCase {
  std::string version1;
  std::string version2;
  int expected;
  std::vector<std::string> errors;
};

const char* kNotNumber = "Converting to number is failed.";

TEST(CompareVersion, Table) {
  // Parts are compared as numbers from the left: in 1.2.10 against 1.2.9 the third part decides,
  // 10 > 9. Signs count, so -2 beats -3. A part of 2147483648 is one above the 32-bit signed
  // maximum and fails to convert.
  const std::vector<VersionCase> cases = {
      {"1.2.10", "1.2.9", 1, {}},
      {"1.2.9", "1.2.10", -1, {}},
      {"1.1.1", "1.1.1", 0, {}},
      {"2.0.0", "1.9.9", 1, {}},
      {"1.9.9", "2.0.0", -1, {}},
      {"7", "3", 1, {}},
      {"1.01", "1.1", 0, {}},
      {" 1.2", "1.2", 0, {}},
      {"1.2 ", "1. 2", 0, {}},
      {"+1.-2", "1.-3", 1, {}},
      {"2147483647.0", "2147483646.0", 1, {}},
      {"1.0", "1.0.0", 0, {"otherAppVersionArray.Length != selfAppVersionArray.Length, other:1.0.0, self:1.0"}},
      {"1.0.0", "1.0", 0, {"otherAppVersionArray.Length != selfAppVersionArray.Length, other:1.0, self:1.0.0"}},
      {"", "1.0", 0, {"version1 is empty"}},
      {"1.0", "", 0, {"version2 is empty"}},
      {"", "", 0, {"version1 is empty"}},
      // The comparison stops at the first differing part: later parts are never parsed.
      {"2.a", "1.b", 1, {}},
      {"1.a", "1.b", 0, {kNotNumber}},
      {"1.2", "1.x", 0, {kNotNumber}},
      {"1..2", "1..2", 0, {kNotNumber}},
      {"1.2.", "1.2.", 0, {kNotNumber}},
      {"2147483648.0", "1.0", 0, {kNotNumber}},
      {"1.1", "1.1 1", 0, {kNotNumber}},
      {"0x10.0", "16.0", 0, {kNotNumber}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.version1 + "\" vs \"" + c.version2 + "\"");
    // A new capture for each row keeps one row's errors out of the next.
    LogCapture cap;
    EXPECT_EQ(Manifest::CompareVersion(c.version1, c.version2), c.expected);
    EXPECT_EQ(cap.texts(LogLevel::Error), c.errors);
    // Counts entries of all levels, so a stray warning fails the row too.
    EXPECT_EQ(cap.entries().size(), c.errors.size());
  }
}

TEST(CompareVersion, DocumentForms) {
  auto local = Manifest::LoadFromString(R"(<asset version="1.0.5" appVersion="1.2.0"/>)");
  auto remote = Manifest::LoadFromString(R"(<asset version="1.0.6" appVersion="1.1.9"/>)");
  ASSERT_TRUE(local && remote);
  EXPECT_EQ(local->CompareAssetsVersion(*remote), -1);
  EXPECT_EQ(remote->CompareAssetsVersion(*local), 1);
  EXPECT_EQ(local->CompareAppVersion(*remote), 1);
  EXPECT_EQ(local->CompareAppVersion(*local), 0);

  // A missing attribute acts like an empty version string.
  auto noVersion = Manifest::LoadFromString(R"(<asset appVersion="1.2.0"/>)");
  LogCapture cap;
  EXPECT_EQ(noVersion->CompareAssetsVersion(*remote), 0);
  EXPECT_EQ(cap.texts(LogLevel::Error), (std::vector<std::string>{"version1 is empty"}));
}

}  // namespace

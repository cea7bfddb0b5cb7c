/*
 * Covers the log's text formatting and its capture helper. Formatting is tested as a pure function
 * from a pattern and arguments to text. The capture tests create a LogCapture first, write through
 * the global log and then query what was recorded, because a capture sees just the lines logged
 * during its lifetime.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/app/Log.h"

namespace {

struct FormatCase {
  const char* format;
  std::vector<engine::FormatArg> args;
  const char* expected;
};

TEST(LogFormatTest, CompositeFormats) {
  // Halves round away from zero: 2.25 as F1 gives 2.3 and 0.125 as N2 gives 0.13. Rounding may
  // carry into a new group, so 999.999 becomes 1,000.00. A width such as x2 is a minimum, so 4096
  // stays 1000. A placeholder with no matching argument, no closing brace or a format unfit for
  // its argument stays in the text as written and does not fail.
  const std::vector<FormatCase> cases = {
      {"plain", {}, "plain"},
      {"{0}", {std::string("x")}, "x"},
      {"{0} and {1}, {0} again", {1, std::string("two")}, "1 and two, 1 again"},
      {"{0:N2}", {1234.5678}, "1,234.57"},
      {"{0:N2}", {0.0}, "0.00"},
      {"{0:N2}", {-1234567.891}, "-1,234,567.89"},
      {"{0:N2}", {999.999}, "1,000.00"},
      {"{0:N2}M/s", {0.125f}, "0.13M/s"},
      {"{0:N0}", {1234567}, "1,234,567"},
      {"{0:F1}", {2.25}, "2.3"},
      {"{0:x2}", {10}, "0a"},
      {"{0:x2}", {255u}, "ff"},
      {"{0:x2}", {4096}, "1000"},
      {"{0:X4}", {171}, "00AB"},
      {"{0:D3}", {7}, "007"},
      {"{0}", {true}, "True"},
      {"{0}", {0.5}, "0.5"},
      {"{0}", {1.0f / 60.0f}, "0.016666668"},
      {"{0}", {2.0f}, "2"},
      {"{0,5}|{1,-3}|", {1, 2}, "    1|2  |"},
      {"{{0}} {0}", {5}, "{0} 5"},
      {"{1}", {5}, "{1}"},
      {"{0", {5}, "{0"},
      {"{0:x2}", {std::string("text")}, "{0:x2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::FormatComposite(c.format, c.args), c.expected) << c.format;
  EXPECT_EQ(engine::Format("File of {0} isn't exist.", "/a/b"), "File of /a/b isn't exist.");
}

TEST(LogCaptureTest, RecordsLevelsAndExactTexts) {
  engine::LogCapture cap;
  engine::Log::Info("清除成功");
  engine::Log::Warning("careful {0}", 1);
  engine::Log::Error("执行Timer回调失败：{0}", "boom");
  // Taken as a copy, so later log lines cannot alter what is checked below.
  const auto entries = cap.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, engine::LogLevel::Info);
  EXPECT_EQ(entries[0].text, "清除成功");
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Warning, "careful 1"));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "执行Timer回调失败：boom"));
  EXPECT_FALSE(cap.Contains(engine::LogLevel::Info, "执行Timer回调失败：boom"));
}

TEST(LogCaptureTest, RecordsFromOtherThreads) {
  engine::LogCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) engine::Log::Info("tick");
    });
  // Joining first makes the count final: 4 threads times 50 lines is 200, and a lost or torn entry
  // would lower it.
  for (auto& th : threads) th.join();
  EXPECT_EQ(cap.Count(engine::LogLevel::Info, "tick"), 200u);
}

TEST(LogCaptureTest, InformationLinesCanBeFilteredOut) {
  engine::LogCapture cap;
  // The switch is global, so it must be turned back on before the test ends or later tests would
  // lose their information lines. The checks in between are EXPECTs, which let control reach that
  // line even when they fail.
  engine::Log::SetInfoEnabled(false);
  EXPECT_FALSE(engine::Log::InfoEnabled());
  engine::Log::Info("quiet");
  engine::Log::Warning("still warned");
  engine::Log::Error("still an error");
  engine::Log::SetInfoEnabled(true);
  engine::Log::Info("heard again");
  EXPECT_EQ(cap.texts(engine::LogLevel::Info), std::vector<std::string>{"heard again"});
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Warning, "still warned"));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "still an error"));
}

}  // namespace

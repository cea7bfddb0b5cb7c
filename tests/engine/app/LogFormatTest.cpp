/*
 * Checks how the log turns composite formats into text and how lines reach a capture and standard
 * error. The format cases call the formatter directly, the capture tests read lines back in
 * memory, and the output tests put a file in place of standard error. A capture does not keep
 * lines from standard error, so tests that log once with and once without it expect each line
 * twice in the file. Deferred lines are written by the log thread, so a flush or a warning has to
 * come before the file is read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/app/Log.h"
#include "support/StderrFile.h"

namespace {

using tests::StderrFile;

struct FormatCase {
  const char* format;
  std::vector<engine::FormatArg> args;
  const char* expected;
};

TEST(LogFormatTest, CompositeFormats) {
  // Halves round away from zero (2.25 gives 2.3, 0.125 gives 0.13), and grouping follows rounding,
  // so 999.999 becomes 1,000.00. The number after x is a minimum width: 4096 stays 1000. A
  // positive alignment pads on the left, a negative one on the right. A placeholder with no
  // argument, no closing brace or a format unfit for its argument stays as written.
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
  const auto entries = cap.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, engine::LogLevel::Info);
  EXPECT_EQ(entries[0].text, "清除成功");
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Warning, "careful 1"));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "执行Timer回调失败：boom"));
  // The same text at another level does not count: Contains matches level and text together.
  EXPECT_FALSE(cap.Contains(engine::LogLevel::Info, "执行Timer回调失败：boom"));
}

TEST(LogCaptureTest, RecordsFromOtherThreads) {
  engine::LogCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) engine::Log::Info("tick");
    });
  // All threads must end before counting; 4 threads with 50 lines each make 200.
  for (auto& th : threads) th.join();
  EXPECT_EQ(cap.Count(engine::LogLevel::Info, "tick"), 200u);
}

TEST(LogCaptureTest, InformationLinesCanBeFilteredOut) {
  engine::LogCapture cap;
  engine::Log::SetInfoEnabled(false);
  EXPECT_FALSE(engine::Log::InfoEnabled());
  engine::Log::Info("quiet");
  engine::Log::Warning("still warned");
  engine::Log::Error("still an error");
  // The switch outlives this test, so it must go back on; nothing between the two calls can leave
  // the test early.
  engine::Log::SetInfoEnabled(true);
  engine::Log::Info("heard again");
  EXPECT_EQ(cap.texts(engine::LogLevel::Info), std::vector<std::string>{"heard again"});
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Warning, "still warned"));
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error, "still an error"));
}


// What the log writes to standard error, read back from a file put in its place.
TEST(LogOutputTest, DeferredLinesReadAsTheirCompositeFormat) {
  // The call is kept as a function so that each case can be logged twice, with and without a
  // capture.
  struct Case {
    std::string expected;
    std::function<void()> log;
  };
  // Above the largest int32_t, 2147483647: treated as signed it would print as -294967296. The -1
  // below tests the reverse, a signed value that must not print as a huge unsigned one.
  const uint32_t bigId = 4000000000u;
  const ssize_t failed = -1;
  const std::vector<Case> cases = {
      {"recv msgid:4000000000 size: 6", [&] { engine::Log::InfoDeferred("recv msgid:{0} size: {1}", bigId, uint16_t{6}); }},
      {"end recv packet: 1024 recvLen:-1", [&] { engine::Log::InfoDeferred("end recv packet: {0} recvLen:{1}", size_t{1024}, failed); }},
      {"only {1} of 7", [] { engine::Log::InfoDeferred("only {1} of {0}", 7); }},
      {"[    7] {0}", [] { engine::Log::InfoDeferred("[{0,5}] {{0}}", 7); }},
      {"no arguments", [] { engine::Log::InfoDeferred("no arguments"); }},
  };
  std::vector<std::string> expected;
  StderrFile file;
  {
    // The inner scope ends the capture before the second round.
    engine::LogCapture cap;
    for (const auto& c : cases) c.log();
    for (const auto& c : cases) expected.push_back(c.expected);
    EXPECT_EQ(cap.texts(engine::LogLevel::Info), expected) << "as a capture records them";
  }
  for (const auto& c : cases) c.log();  // no capture: formatted by the log thread
  engine::Log::Flush();
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(file.Lines(), twice);
}

// Three lines from two numbers: a signed one, an unsigned one, one without arguments.
size_t ThreeLines(uint64_t a, uint64_t b, engine::Log::DeferredLine* out) {
  // The numbers travel as uint64_t, so a signed one is cast back: the low 32 bits of 2^64 - 5 read
  // as -5 again. The return value is the number of entries filled.
  out[0] = engine::Log::Line("first {0} of {1}", static_cast<int32_t>(a), b);
  out[1] = engine::Log::Line("second, {0} again", static_cast<int32_t>(a));
  out[2] = engine::Log::Line("third");
  return 3;
}

TEST(LogOutputTest, AGroupOfLinesReadsAsItsLinesInOrder) {
  const std::vector<std::string> expected = {"before",          "first -5 of 18446744073709551615", "second, -5 again",
                                             "third",           "between",
                                             "first 7 of 8",    "second, 7 again",
                                             "third",           "after"};
  // Five calls make 1 + 3 + 1 + 3 + 1 = 9 lines; the single lines around the groups would expose a
  // group written out of order.
  auto log = [] {
    engine::Log::InfoDeferred("before");
    engine::Log::InfoDeferredLines(&ThreeLines, static_cast<uint64_t>(-5), ~uint64_t{0});
    engine::Log::InfoDeferred("between");
    engine::Log::InfoDeferredLines(&ThreeLines, 7, 8);
    engine::Log::InfoDeferred("after");
  };
  StderrFile file;
  {
    engine::LogCapture cap;
    log();
    EXPECT_EQ(cap.texts(engine::LogLevel::Info), expected) << "as a capture records them";
  }
  log();  // no capture: one record each, expanded by the log thread
  engine::Log::Flush();
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(file.Lines(), twice);
}

// "format <I> of {0}", a static text of its own for each I (as a string literal would be).
struct FormatText {
  // Zero-filled, so the text is terminated without further work. The longest one used, "format 89
  // of {0}", takes 16 characters.
  char s[24] = {};
};
template <size_t I>
struct NumberedFormat {
  static constexpr FormatText Make() {
    FormatText t;
    size_t n = 0;
    for (char c : std::string_view("format ")) t.s[n++] = c;
    if (I >= 10) t.s[n++] = static_cast<char>('0' + I / 10);
    t.s[n++] = static_cast<char>('0' + I % 10);
    for (char c : std::string_view(" of {0}")) t.s[n++] = c;
    return t;
  }
  static constexpr FormatText text = Make();
};

TEST(LogOutputTest, EveryDeferredFormatKeepsItsOwnTextHoweverManyThereAre) {
  constexpr size_t kFormats = 90;  // more than the log thread keeps templates for
  StderrFile file;
  std::vector<std::string> expected;
  // The second pass uses every format again after all the others have been through, 180 lines in
  // total.
  for (int pass = 0; pass < 2; ++pass) {
    // The format is a template argument, so the indices must be compile-time constants; the comma
    // folds run them in order, 0 to 89.
    [&]<size_t... I>(std::index_sequence<I...>) {
      (engine::Log::InfoDeferred(NumberedFormat<I>::text.s, kFormats), ...);
      (expected.push_back("format " + std::to_string(I) + " of " + std::to_string(kFormats)), ...);
    }(std::make_index_sequence<kFormats>());
    engine::Log::Flush();
  }
  EXPECT_EQ(file.Lines(), expected);
}

TEST(LogOutputTest, AWarningGoesOutAtOnceWithTheLinesBeforeIt) {
  StderrFile file;
  std::thread other([] {
    for (int i = 0; i < 3; ++i) engine::Log::InfoDeferred("other thread {0}", i);
  });
  // Joined first, so its lines precede this thread's. They must also outlast their thread, which
  // has ended when the warning is logged.
  other.join();
  for (int i = 0; i < 3; ++i) engine::Log::Info("this thread {0}", i);
  engine::Log::Warning("careful");
  // No flush: the warning itself wrote everything.
  const std::vector<std::string> lines = file.Lines();
  // Three lines from each thread and the warning. It has to be an assertion, since positions 3 to
  // 5 are indexed below.
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "careful");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "other thread " + std::to_string(i)), lines.end());
    EXPECT_EQ(lines[static_cast<size_t>(3 + i)], "this thread " + std::to_string(i)) << "in order, after the other thread's";
  }
}

}  // namespace

// Logging with composite format strings ("{0}", "{1:N2}", "{0:x2}") at three levels.
// On a terminal each line goes to spdlog's colour sink at once. Otherwise (a log file, a pipe)
// lines are queued in a ring of the thread that logs and written in blocks by a log thread, which
// also formats the lines of hot threads (InfoDeferred). Tests attach a LogCapture to assert exact
// texts and levels; a capture records on the logging thread, at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

// One argument of a composite format. Integers keep their signedness so "x2" prints the
// two's-complement digits of negative values the way a fixed-width integer would.
class FormatArg {
 public:
  using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, float, std::string>;

  FormatArg() = default;
  FormatArg(bool v) : value_(v) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(v) {}
  FormatArg(const char* v) : value_(v ? std::string(v) : std::string()) {}
  FormatArg(std::string v) : value_(std::move(v)) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      value_ = static_cast<int64_t>(v);
    } else {
      value_ = static_cast<uint64_t>(v);
    }
  }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Formats "{index[,alignment][:format]}" items; "{{" and "}}" are literal braces.
// Supported format strings: none, N/Nd (group separators, d decimals, default 2),
// F/Fd (fixed, d decimals), x/xd and X/Xd (hexadecimal, at least d digits), D/Dd (padded integer).
// An index without an argument, or a malformed item, is copied through unchanged.
std::string FormatComposite(std::string_view format, const std::vector<FormatArg>& args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  return FormatComposite(format, std::vector<FormatArg>{FormatArg(args)...});
}

// A format text that lives as long as the program (a string literal): a line can keep a pointer to
// it and be formatted later, on the log thread.
struct StaticFormat {
  template <size_t N>
  consteval StaticFormat(const char (&s)[N]) : text(s, N - 1) {
    if (s[N - 1] != '\0') throw "a static format ends with its terminating zero";
  }
  std::string_view text;
};

struct LogEntry {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  static void Write(LogLevel level, std::string_view text);

  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }

  template <class A0, class... A>
  static void Info(std::string_view format, const A0& a0, const A&... args) {
    Write(LogLevel::Info, Format(format, a0, args...));
  }
  template <class A0, class... A>
  static void Warning(std::string_view format, const A0& a0, const A&... args) {
    Write(LogLevel::Warning, Format(format, a0, args...));
  }
  template <class A0, class... A>
  static void Error(std::string_view format, const A0& a0, const A&... args) {
    Write(LogLevel::Error, Format(format, a0, args...));
  }

  // For threads that log all the time (a socket's receive loop): the line keeps the format and its
  // integer arguments, and the log thread builds the text. Same text as Info(format, args...).
  template <class... A>
  static void InfoDeferred(StaticFormat format, A... args) {
    static_assert(sizeof...(A) <= kMaxDeferredArgs, "too many arguments for a deferred line");
    static_assert((std::is_integral_v<A> && ...), "deferred lines take integer arguments");
    // The arguments' bits as they stand, and which of them are unsigned: all in registers.
    const uint64_t bits[kMaxDeferredArgs + 1] = {static_cast<uint64_t>(args)...};
    constexpr unsigned unsignedMask = [] {
      unsigned mask = 0, i = 0;
      ((mask |= std::is_unsigned_v<A> ? 1u << i : 0u, ++i), ...);
      return mask;
    }();
    WriteDeferred(format.text.data(), bits[0], bits[1], sizeof...(A), unsignedMask);
  }
  static constexpr size_t kMaxDeferredArgs = 2;
  // An information line of InfoDeferred: the first `argc` arguments' bits, bit i of
  // `unsignedMask` set when argument i is unsigned.
  static void WriteDeferred(const char* staticFormat, uint64_t arg0, uint64_t arg1, unsigned argc, unsigned unsignedMask);

  // One deferred line held as data: what InfoDeferred(format, args...) would queue.
  struct DeferredLine {
    const char* format = nullptr;
    uint64_t args[kMaxDeferredArgs] = {};
    uint8_t argc = 0;
    uint8_t unsignedMask = 0;
    bool operator==(const DeferredLine&) const = default;
  };
  template <class... A>
  static DeferredLine Line(StaticFormat format, A... args) {
    static_assert(sizeof...(A) <= kMaxDeferredArgs, "too many arguments for a deferred line");
    static_assert((std::is_integral_v<A> && ...), "deferred lines take integer arguments");
    DeferredLine line;
    line.format = format.text.data();
    unsigned i = 0;
    ((line.args[i] = static_cast<uint64_t>(args), line.unsignedMask |= std::is_unsigned_v<A> ? 1u << i : 0u, ++i), ...);
    line.argc = static_cast<uint8_t>(sizeof...(A));
    return line;
  }
  static void WriteDeferred(const DeferredLine& line) {
    WriteDeferred(line.format, line.args[0], line.args[1], line.argc, line.unsignedMask);
  }

  // A group of information lines queued as one record: the log thread calls `expand` with the two
  // arguments, and it writes the group's lines to `out` (at most kMaxExpandedLines) and returns
  // how many. For a hot thread whose lines come in fixed groups (a received packet's), one record
  // to hand over instead of one per line; the lines and their order are those of `expand`.
  static constexpr size_t kMaxExpandedLines = 8;
  using ExpandLines = size_t (*)(uint64_t arg0, uint64_t arg1, DeferredLine* out);
  static void InfoDeferredLines(ExpandLines expand, uint64_t arg0, uint64_t arg1);

  // Writes every queued line to standard error now (warnings and errors do this themselves; a host
  // does before it prints its own last words).
  static void Flush();

  // Hosts turn the console output off (for instance while a terminal UI owns the screen) or on.
  static void SetConsoleEnabled(bool enabled);
  // Filters information lines out everywhere (captures included); busy paths test InfoEnabled()
  // before building their text. Warnings and errors always pass.
  static void SetInfoEnabled(bool enabled);
  static bool InfoEnabled();
};

// Records every log entry written while it exists (thread-safe). Nested captures all record.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> entries() const;
  std::vector<std::string> texts(LogLevel level) const;
  bool Contains(LogLevel level, std::string_view text) const;
  bool ContainsSubstring(LogLevel level, std::string_view part) const;
  size_t Count(LogLevel level, std::string_view text) const;
  void Clear();

  // Called by Log::Write for every entry.
  void Record(LogLevel level, std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

}  // namespace engine

#include "engine/app/Log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace engine {
namespace {

// Standard error when it is not a terminal (a log file, a pipe): lines are collected and written
// in blocks rather than one write each, which matters for busy phases such as a content update of
// thousands of files. Warnings and errors go out at once, with everything before them; other
// lines wait at most kMaxDelay (checked at the next line) and are written at exit.
class BufferedStderrSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  ~BufferedStderrSink() override { flush_(); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    buffer_.append(formatted.data(), formatted.size());
    const auto now = std::chrono::steady_clock::now();
    if (msg.level >= spdlog::level::warn || buffer_.size() >= kMaxBytes || now - lastWrite_ >= kMaxDelay) flush_();
  }
  void flush_() override {
    if (!buffer_.empty()) {
      std::fwrite(buffer_.data(), 1, buffer_.size(), stderr);
      std::fflush(stderr);
      buffer_.clear();
    }
    lastWrite_ = std::chrono::steady_clock::now();
  }

 private:
  static constexpr size_t kMaxBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kMaxDelay{200};
  std::string buffer_;
  std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

bool StderrIsTerminal() {
#ifdef _WIN32
  return ::_isatty(::_fileno(stderr)) != 0;
#else
  return ::isatty(::fileno(stderr)) != 0;
#endif
}

struct LogState {
  std::mutex mutex;
  std::vector<LogCapture*> captures;
  std::atomic<bool> console{true};
  std::atomic<bool> info{true};
  std::shared_ptr<spdlog::logger> logger;

  LogState() {
    spdlog::sink_ptr sink;
    if (StderrIsTerminal())
      sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    else
      sink = std::make_shared<BufferedStderrSink>();
    logger = std::make_shared<spdlog::logger>("quillmere", sink);
    logger->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::warn);
  }
};

LogState& State() {
  static LogState state;
  return state;
}

std::string GroupDigits(std::string_view digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[i]);
    const size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  return out;
}

int ParsePrecision(std::string_view pattern, int fallback) {
  if (pattern.size() <= 1) return fallback;
  int value = 0;
  auto [ptr, ec] = std::from_chars(pattern.data() + 1, pattern.data() + pattern.size(), value);
  if (ec != std::errc() || ptr != pattern.data() + pattern.size() || value < 0 || value > 99) return -1;
  return value;
}

bool AsDouble(const FormatArg::Value& v, double& out) {
  if (auto p = std::get_if<double>(&v)) { out = *p; return true; }
  if (auto p = std::get_if<float>(&v)) { out = *p; return true; }
  if (auto p = std::get_if<int64_t>(&v)) { out = static_cast<double>(*p); return true; }
  if (auto p = std::get_if<uint64_t>(&v)) { out = static_cast<double>(*p); return true; }
  return false;
}

// Fixed-point text rounded half away from zero (as displayed amounts are expected to round:
// 0.125 -> "0.13"), optionally with group separators.
std::string FixedText(double value, int decimals, bool grouped) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Enough extra digits that the digit after the last kept one is exact.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals + 30, std::fabs(value));
  std::string digits(buf);
  const size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string frac = digits.substr(dot + 1);
  const bool roundUp = frac[static_cast<size_t>(decimals)] >= '5';
  frac.resize(static_cast<size_t>(decimals));
  if (roundUp) {
    std::string all = whole + frac;
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0; --i) {
      if (all[static_cast<size_t>(i)] == '9') {
        all[static_cast<size_t>(i)] = '0';
      } else {
        ++all[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) all.insert(all.begin(), '1');
    whole = all.substr(0, all.size() - frac.size());
    frac = all.substr(all.size() - frac.size());
  }
  std::string out = grouped ? GroupDigits(whole) : whole;
  if (decimals > 0) out += "." + frac;
  const bool allZero = std::all_of(out.begin(), out.end(), [](char c) { return c == '0' || c == '.' || c == ','; });
  if (std::signbit(value) && !allZero) out.insert(out.begin(), '-');
  return out;
}

std::string PlainText(const FormatArg::Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "True" : "False";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, float>) {
          if (std::isnan(x)) return "NaN";
          if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
          // Shortest text that reads back to the same single-precision value.
          char buf[64];
          for (int precision = 1; precision <= 9; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(x));
            if (std::strtof(buf, nullptr) == x) break;
          }
          return buf;
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(x)) return "NaN";
          if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
          // Shortest text that reads back to the same value ("0.5", "3", "1E+20" style kept simple).
          char buf[64];
          for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*g", precision, x);
            if (std::strtod(buf, nullptr) == x) break;
          }
          return buf;
        } else {
          return std::to_string(x);
        }
      },
      v);
}

// Formats one item; returns false when the format string does not apply to the argument.
bool FormatItem(const FormatArg::Value& v, std::string_view pattern, std::string& out) {
  if (pattern.empty()) {
    out = PlainText(v);
    return true;
  }
  const char kind = pattern[0];
  switch (kind) {
    case 'N': case 'n': case 'F': case 'f': {
      double d;
      if (!AsDouble(v, d)) return false;
      int decimals = ParsePrecision(pattern, 2);
      if (decimals < 0) return false;
      out = FixedText(d, decimals, kind == 'N' || kind == 'n');
      return true;
    }
    case 'x': case 'X': {
      uint64_t bits;
      if (auto p = std::get_if<int64_t>(&v)) {
        bits = static_cast<uint64_t>(*p);
        // Narrow negative values to the smallest common width that holds them, as a typed
        // integer (byte, short, int) would print.
        if (*p < 0 && *p >= INT32_MIN) bits &= 0xFFFFFFFFull;
      } else if (auto q = std::get_if<uint64_t>(&v)) {
        bits = *q;
      } else {
        return false;
      }
      int width = ParsePrecision(pattern, 1);
      if (width < 0) return false;
      char buf[32];
      std::snprintf(buf, sizeof buf, kind == 'x' ? "%0*llx" : "%0*llX", width,
                    static_cast<unsigned long long>(bits));
      out = buf;
      return true;
    }
    case 'D': case 'd': {
      int width = ParsePrecision(pattern, 1);
      if (width < 0) return false;
      if (auto p = std::get_if<int64_t>(&v)) {
        const uint64_t magnitude = *p < 0 ? 0 - static_cast<uint64_t>(*p) : static_cast<uint64_t>(*p);
        std::string digits = std::to_string(magnitude);
        if (digits.size() < static_cast<size_t>(width)) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
        out = (*p < 0 ? "-" : "") + digits;
        return true;
      }
      if (auto q = std::get_if<uint64_t>(&v)) {
        std::string digits = std::to_string(*q);
        if (digits.size() < static_cast<size_t>(width)) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
        out = digits;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

std::string FormatComposite(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        out.push_back('{');
        i += 2;
        continue;
      }
      size_t close = format.find('}', i + 1);
      if (close == std::string_view::npos) {
        out.append(format.substr(i));
        break;
      }
      std::string_view item = format.substr(i + 1, close - i - 1);
      std::string_view pattern;
      if (size_t colon = item.find(':'); colon != std::string_view::npos) {
        pattern = item.substr(colon + 1);
        item = item.substr(0, colon);
      }
      int alignment = 0;
      if (size_t comma = item.find(','); comma != std::string_view::npos) {
        std::string_view a = item.substr(comma + 1);
        while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
        std::from_chars(a.data(), a.data() + a.size(), alignment);
        item = item.substr(0, comma);
      }
      size_t index = 0;
      auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), index);
      std::string text;
      if (ec != std::errc() || ptr != item.data() + item.size() || index >= args.size() ||
          !FormatItem(args[index].value(), pattern, text)) {
        out.append(format.substr(i, close - i + 1));
      } else {
        const size_t width = static_cast<size_t>(std::abs(alignment));
        if (text.size() < width && alignment > 0) out.append(width - text.size(), ' ');
        out.append(text);
        if (text.size() < width && alignment < 0) out.append(width - text.size(), ' ');
      }
      i = close + 1;
    } else if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out.push_back('}');
      i += 2;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

void Log::Write(LogLevel level, std::string_view text) {
  LogState& s = State();
  if (level == LogLevel::Info && !s.info.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard lock(s.mutex);
    for (LogCapture* capture : s.captures) capture->Record(level, text);
  }
  if (!s.console.load()) return;
  switch (level) {
    case LogLevel::Info: s.logger->info("{}", text); break;
    case LogLevel::Warning: s.logger->warn("{}", text); break;
    case LogLevel::Error: s.logger->error("{}", text); break;
  }
}

void Log::Flush() { State().logger->flush(); }

void Log::SetConsoleEnabled(bool enabled) { State().console.store(enabled); }
void Log::SetInfoEnabled(bool enabled) { State().info.store(enabled); }
bool Log::InfoEnabled() { return State().info.load(std::memory_order_relaxed); }

LogCapture::LogCapture() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.captures.push_back(this);
}

LogCapture::~LogCapture() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

void LogCapture::Record(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(text)});
}

std::vector<LogEntry> LogCapture::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> LogCapture::texts(LogLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.level == level) out.push_back(e.text);
  return out;
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const { return Count(level, text) > 0; }

bool LogCapture::ContainsSubstring(LogLevel level, std::string_view part) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
    return e.level == level && e.text.find(part) != std::string::npos;
  });
}

size_t LogCapture::Count(LogLevel level, std::string_view text) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
    return e.level == level && e.text == text;
  }));
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace engine

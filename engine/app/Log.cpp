#include "engine/app/Log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace engine {
namespace {

using SystemClock = std::chrono::system_clock;

// One queued line, 32 bytes: its time and kind, and either a static format with integer arguments
// (formatted by the log thread), a text of its own (heap, NUL-terminated, freed once written), or
// a group of lines (`text` holds the function that expands the arguments into them).
struct Record {
  // Microseconds since the epoch << 8 | level (2 bits) | argument count (2) | unsigned mask (2) |
  // owned (1) | expands (1).
  uint64_t stamp = 0;
  const char* text = nullptr;
  uint64_t args[2] = {};
  static_assert(Log::kMaxDeferredArgs == 2);

  int64_t micros() const { return static_cast<int64_t>(stamp >> 8); }
  uint8_t level() const { return stamp & 3; }
  size_t argc() const { return (stamp >> 2) & 3; }
  bool isUnsigned(size_t i) const { return (stamp >> (4 + i)) & 1; }
  bool owned() const { return (stamp >> 6) & 1; }
  static constexpr uint64_t kExpands = uint64_t{1} << 7;
  bool expands() const { return stamp & kExpands; }
  Log::ExpandLines expand() const { return reinterpret_cast<Log::ExpandLines>(reinterpret_cast<uintptr_t>(text)); }
  void SetStamp(int64_t micros, LogLevel level, size_t argc, unsigned mask, bool owned) {
    stamp = static_cast<uint64_t>(micros) << 8 | static_cast<uint64_t>(level) | argc << 2 | uint64_t{mask} << 4 |
            uint64_t{owned} << 6;
  }
};
static_assert(sizeof(Record) == 32);

// The lines of one thread, written by that thread and read by whoever drains (the log thread, or
// a thread writing a warning). Single producer, single consumer at a time (the drain lock).
struct Ring {
  static constexpr size_t kCapacity = 8192;  // a power of two
  static constexpr size_t kWakeEvery = kCapacity / 4;
  alignas(64) std::atomic<uint64_t> head{0};  // written by the owner thread
  uint64_t tailSeen = 0;                      // the owner's last look at tail
  alignas(64) std::atomic<uint64_t> tail{0};  // written by the drain
  std::atomic<bool> orphaned{false};          // the thread ended: drained once more, then freed
  alignas(64) Record slots[kCapacity];
};

const char* LevelName(uint8_t level) {
  switch (static_cast<LogLevel>(level)) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

void AppendUnsigned(std::string& out, uint64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendSigned(std::string& out, int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

std::string FormatRecordSlow(const Record& r);

// True while an information line written with InfoDeferred can go straight into its thread's
// ring: information lines on, the console on, no capture, a running log thread. Kept by
// UpdateDirect (under the state's lock) whenever one of those changes; read once per line.
std::atomic<bool> deferredDirect{false};

// Appends the text of a deferred line: plain "{n}" items directly, anything else through the
// composite formatter.
void AppendRecordText(std::string& out, const Record& r) {
  if (r.owned()) {
    out.append(r.text);
    return;
  }
  const size_t mark = out.size();
  const size_t argc = r.argc();
  const char* p = r.text;
  while (true) {
    const char* brace = p;
    while (*brace != '\0' && *brace != '{' && *brace != '}') ++brace;
    out.append(p, static_cast<size_t>(brace - p));
    if (*brace == '\0') return;
    p = brace;
    if (*p == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}' && static_cast<size_t>(p[1] - '0') < argc) {
      const size_t i = static_cast<size_t>(p[1] - '0');
      if (r.isUnsigned(i))
        AppendUnsigned(out, r.args[i]);
      else
        AppendSigned(out, static_cast<int64_t>(r.args[i]));
      p += 3;
      continue;
    }
    out.resize(mark);  // alignment, a format string or braces: the composite formatter's job
    out += FormatRecordSlow(r);
    return;
  }
}

std::string RecordText(const Record& r) {
  std::string out;
  AppendRecordText(out, r);
  return out;
}

// Standard error when it is not a terminal. Lines wait in their thread's ring; the log thread
// drains the rings at least every kMaxDelay (sooner when a ring fills up) and writes what it
// found in one block, so a process that goes quiet still shows its last lines. A warning or an
// error drains everything on its own thread at once, and exit drains the rest.
class StderrQueue {
 public:
  StderrQueue() {
    running_.store(true);
    thread_ = std::thread([this] { Run(); });
  }
  struct ForkedChild {};
  explicit StderrQueue(ForkedChild) {}

  // The hot path of a deferred line: its fields written straight into the calling thread's ring
  // slot. False when that cannot be done at once (the thread has no ring yet, or it is past its
  // end; the ring is full): Push then does what it must.
  static bool TryPushDeferred(uint64_t stamp, const char* text, uint64_t arg0, uint64_t arg1) {
    Ring* ring = hotRing;
    if (ring == nullptr) return false;
    const uint64_t head = ring->head.load(std::memory_order_relaxed);
    if (head - ring->tailSeen >= Ring::kCapacity) return false;
    Record& slot = ring->slots[head & (Ring::kCapacity - 1)];
    slot.stamp = stamp;
    slot.text = text;
    slot.args[0] = arg0;
    slot.args[1] = arg1;
    ring->head.store(head + 1, std::memory_order_release);
    if (((head + 1) & (Ring::kWakeEvery - 1)) == 0) WakeQueue();
    return true;
  }

  void Push(const Record& r) {
    Ring* ring = running_.load(std::memory_order_relaxed) ? OwnRing() : nullptr;
    if (ring == nullptr) {  // no log thread (at exit, in a forked child), or a thread past its own end
      std::lock_guard lock(drainMutex_);
      DrainLocked();
      AppendLine(r);
      if (r.owned()) std::free(const_cast<char*>(r.text));
      WriteOut();
      return;
    }
    const uint64_t head = ring->head.load(std::memory_order_relaxed);
    while (head - ring->tailSeen >= Ring::kCapacity) {
      ring->tailSeen = ring->tail.load(std::memory_order_acquire);
      if (head - ring->tailSeen < Ring::kCapacity) break;
      if (!running_.load(std::memory_order_relaxed)) {
        Flush();
      } else {
        Wake();
        std::this_thread::yield();
      }
    }
    ring->slots[head & (Ring::kCapacity - 1)] = r;
    ring->head.store(head + 1, std::memory_order_release);
    if (((head + 1) & (Ring::kWakeEvery - 1)) == 0) Wake();
  }

  void Flush() {
    std::lock_guard lock(drainMutex_);
    DrainLocked();
    WriteOut();
  }

  // At exit: the log thread stops and the rest is written; later lines are written as they come.
  void Stop() {
    deferredDirect.store(false);
    if (!running_.exchange(false)) return;
    {
      std::lock_guard lock(waitMutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    Flush();
  }

  bool running() const { return running_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::chrono::milliseconds kMaxDelay{100};

  struct RingOwner {
    StderrQueue* queue = nullptr;
    Ring* ring = nullptr;
    ~RingOwner() {
      hotRing = nullptr;
      if (ring != nullptr) ring->orphaned.store(true, std::memory_order_release);
      ring = nullptr;
      ended = true;
    }
    static thread_local bool ended;
  };
  // The thread's ring for the hot path: a plain thread-local pointer (no initialisation check),
  // set once the ring exists and cleared when the thread ends.
  static thread_local Ring* hotRing;
  static void WakeQueue();

  Ring* OwnRing() {
    static thread_local RingOwner owner;
    if (RingOwner::ended) return nullptr;
    if (owner.ring == nullptr) {
      auto ring = std::make_unique<Ring>();
      owner.ring = ring.get();
      std::lock_guard lock(ringsMutex_);
      rings_.push_back(std::move(ring));
      hotRing = owner.ring;
    }
    return owner.ring;
  }

  // A ring filled a quarter of itself: the log thread drains now rather than at its next tick.
  void Wake() {
    {
      std::lock_guard lock(waitMutex_);
      wakeRequested_ = true;
    }
    wake_.notify_one();
  }

  void Run() {
    std::unique_lock lock(waitMutex_);
    while (!stopping_) {
      wake_.wait_for(lock, kMaxDelay, [this] { return stopping_ || wakeRequested_; });
      if (stopping_) break;
      wakeRequested_ = false;
      lock.unlock();
      Flush();
      lock.lock();
    }
  }

  // Moves every queued line, oldest first across the threads, into the block (written whenever it
  // fills). Caller holds drainMutex_.
  void DrainLocked() {
    std::vector<Ring*> rings;
    {
      std::lock_guard lock(ringsMutex_);
      // A ring whose thread has ended goes once it is empty (its last lines are taken below first).
      for (auto it = rings_.begin(); it != rings_.end();) {
        Ring* r = it->get();
        if (r->orphaned.load(std::memory_order_acquire) &&
            r->tail.load(std::memory_order_relaxed) == r->head.load(std::memory_order_acquire)) {
          it = rings_.erase(it);
          continue;
        }
        rings.push_back(r);
        ++it;
      }
    }
    struct Span {
      Ring* ring;
      uint64_t at, end;
    };
    std::vector<Span> spans;
    for (Ring* r : rings) {
      const uint64_t end = r->head.load(std::memory_order_acquire);
      const uint64_t at = r->tail.load(std::memory_order_relaxed);
      if (at != end) spans.push_back({r, at, end});
    }
    while (!spans.empty()) {
      size_t pick = 0;
      for (size_t i = 1; i < spans.size(); ++i) {
        const auto& a = spans[i].ring->slots[spans[i].at & (Ring::kCapacity - 1)];
        const auto& b = spans[pick].ring->slots[spans[pick].at & (Ring::kCapacity - 1)];
        if (a.micros() < b.micros()) pick = i;
      }
      Span& s = spans[pick];
      Record& r = s.ring->slots[s.at & (Ring::kCapacity - 1)];
      AppendLine(r);
      if (r.owned()) std::free(const_cast<char*>(r.text));
      ++s.at;
      // Hands the slots back now and then, so a busy thread never waits for the whole drain.
      if ((s.at & (Ring::kWakeEvery - 1)) == 0 || s.at == s.end) s.ring->tail.store(s.at, std::memory_order_release);
      if (s.at == s.end) spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(pick));
    }
  }

  // A static format split once into literal pieces and plain "{n}" items; a format with anything
  // else (alignment, a format string, braces) is left to the composite formatter.
  // Literal pieces are copied from `literals`, which ends in kCopyBytes of padding, so that a
  // piece up to that long is copied as one fixed-size block (no call per piece).
  static constexpr size_t kCopyBytes = 32;
  struct Template {
    const char* format = nullptr;
    bool plain = false;
    struct Piece {
      uint32_t offset;  // in literals
      uint32_t length;
      int32_t arg;  // -1: a literal piece
    };
    std::vector<Piece> pieces;
    std::string literals;
    size_t literalBytes = 0;
  };

  // Copies `n` bytes; up to kCopyBytes as one block, which may write past them (the block
  // buffer has the room, and `from` that many bytes to read).
  static char* CopyPiece(char* out, const char* from, size_t n) {
    if (n <= kCopyBytes) {
      std::memcpy(out, from, kCopyBytes);
    } else {
      std::memcpy(out, from, n);
    }
    return out + n;
  }

  // The format's template, made on its first line. The table is probed from the format's own
  // slot on, so the few formats of busy threads each keep theirs; when it is full a format is
  // parsed for its line alone.
  const Template& TemplateOf(const char* format) {
    size_t at = (reinterpret_cast<uintptr_t>(format) >> 3) % kTemplateSlots;
    for (size_t probe = 0; probe < kTemplateSlots; ++probe, at = (at + 1) % kTemplateSlots) {
      Template& t = templates_[at];
      if (t.format == format) return t;
      if (t.format == nullptr) return MakeTemplate(t, format);
    }
    return MakeTemplate(uncached_, format);
  }

  static const Template& MakeTemplate(Template& t, const char* format) {
    t = Template{};
    t.format = format;
    t.plain = true;
    const char* p = format;
    const char* literal = p;
    for (; *p != '\0'; ++p) {
      if (*p != '{' && *p != '}') continue;
      if (*p == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
        if (p > literal) AddLiteral(t, literal, p);
        t.pieces.push_back({0, 0, p[1] - '0'});
        p += 2;
        literal = p + 1;
        continue;
      }
      t.plain = false;
      break;
    }
    if (t.plain && p > literal) AddLiteral(t, literal, p);
    t.literals.append(kCopyBytes, '\0');
    for (const auto& piece : t.pieces) t.literalBytes += piece.length;
    return t;
  }

  static void AddLiteral(Template& t, const char* from, const char* to) {
    t.pieces.push_back({static_cast<uint32_t>(t.literals.size()), static_cast<uint32_t>(to - from), -1});
    t.literals.append(from, to);
  }

  // "[HH:MM:SS.mmm] [level] text\n", the clock in local time; a group, line by line, each with the
  // group's time.
  void AppendLine(const Record& r) {
    if (r.expands()) {
      Log::DeferredLine lines[Log::kMaxExpandedLines];
      const size_t n = std::min(r.expand()(r.args[0], r.args[1], lines), Log::kMaxExpandedLines);
      for (size_t i = 0; i < n; ++i) {
        Record line;
        line.SetStamp(r.micros(), static_cast<LogLevel>(r.level()), std::min<size_t>(lines[i].argc, Log::kMaxDeferredArgs),
                      lines[i].unsignedMask & ((1u << std::min<unsigned>(lines[i].argc, Log::kMaxDeferredArgs)) - 1), false);
        line.text = lines[i].format;
        line.args[0] = lines[i].args[0];
        line.args[1] = lines[i].args[1];
        AppendLine(line);
      }
      return;
    }
    const int64_t millis = r.micros() / 1000;
    const uint8_t level = r.level();
    if (millis != stampMillis_ || level != stampLevel_) {
      const int64_t seconds = millis / 1000;
      if (seconds != cachedSecond_) {
        cachedSecond_ = seconds;
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::snprintf(clock_, sizeof clock_, "[%02d:%02d:%02d.", tm.tm_hour, tm.tm_min, tm.tm_sec);
      }
      stampMillis_ = millis;
      stampLevel_ = level;
      stampLength_ = static_cast<size_t>(std::snprintf(stamp_, sizeof stamp_, "%s%03d] [%s] ", clock_,
                                                        static_cast<int>(millis % 1000), LevelName(level)));
    }
    if (!r.owned()) {
      const Template& t = TemplateOf(r.text);
      if (t.plain) {
        // Room for the stamp, the literal pieces, every argument's digits and the newline.
        const size_t most = stampLength_ + t.literalBytes + t.pieces.size() * 21 + 1;
        if (length_ + most > kBufferBytes) WriteOut();
        char* out = CopyPiece(buffer_.get() + length_, stamp_, stampLength_);
        for (const auto& piece : t.pieces) {
          if (piece.arg < 0) {
            out = CopyPiece(out, t.literals.data() + piece.offset, piece.length);
          } else if (static_cast<size_t>(piece.arg) >= r.argc()) {  // no such argument: kept as it stands
            out[0] = '{';
            out[1] = static_cast<char>('0' + piece.arg);
            out[2] = '}';
            out += 3;
          } else if (r.isUnsigned(static_cast<size_t>(piece.arg))) {
            out = std::to_chars(out, out + 21, r.args[piece.arg]).ptr;
          } else {
            out = std::to_chars(out, out + 21, static_cast<int64_t>(r.args[piece.arg])).ptr;
          }
        }
        *out++ = '\n';
        length_ = static_cast<size_t>(out - buffer_.get());
        return;
      }
    }
    scratch_.assign(stamp_, stampLength_);
    AppendRecordText(scratch_, r);
    scratch_.push_back('\n');
    Append(scratch_.data(), scratch_.size());
  }

  void Append(const char* data, size_t size) {
    if (length_ + size > kBufferBytes) WriteOut();
    if (size > kBufferBytes) {
      WriteAll(data, size);
      return;
    }
    std::memcpy(buffer_.get() + length_, data, size);
    length_ += size;
  }

  static void WriteAll(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nowhere to write: the lines are dropped, as a closed stderr drops them
      done += static_cast<size_t>(n);
    }
  }

  void WriteOut() {
    WriteAll(buffer_.get(), length_);
    length_ = 0;
  }

  static constexpr size_t kBufferBytes = 64 * 1024;
  static constexpr size_t kTemplateSlots = 64;

  std::mutex ringsMutex_;
  std::vector<std::unique_ptr<Ring>> rings_;
  // The drain's own state (under drainMutex_): the block being filled and the cached clock texts.
  std::mutex drainMutex_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferBytes + kCopyBytes);  // room for CopyPiece
  size_t length_ = 0;
  std::string scratch_;
  Template templates_[kTemplateSlots];
  Template uncached_;
  int64_t cachedSecond_ = INT64_MIN;
  char clock_[16] = {};
  int64_t stampMillis_ = INT64_MIN;
  uint8_t stampLevel_ = 0xFF;
  char stamp_[48] = {};  // at least kCopyBytes
  size_t stampLength_ = 0;
  std::mutex waitMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool wakeRequested_ = false;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

thread_local bool StderrQueue::RingOwner::ended = false;
thread_local Ring* StderrQueue::hotRing = nullptr;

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
  std::atomic<size_t> captureCount{0};
  std::atomic<bool> console{true};
  std::atomic<bool> info{true};
  std::shared_ptr<spdlog::logger> terminal;  // when stderr is a terminal
  StderrQueue* queue = nullptr;              // otherwise

  LogState() {
    if (StderrIsTerminal()) {
      terminal = std::make_shared<spdlog::logger>("quillmere", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
      terminal->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
      terminal->set_level(spdlog::level::info);
      terminal->flush_on(spdlog::level::info);
    } else {
      queue = new StderrQueue();
      std::atexit([] { State().queue->Stop(); });
      // A child of fork has no log thread: it writes its lines as they come.
      ::pthread_atfork(nullptr, nullptr, [] {
        LogState& s = State();
        if (s.queue != nullptr) {
          deferredDirect.store(false);
          s.queue = new StderrQueue(StderrQueue::ForkedChild{});
        }
      });
    }
    std::lock_guard lock(mutex);
    UpdateDirect();
  }

  // Under `mutex`.
  void UpdateDirect() {
    deferredDirect.store(queue != nullptr && queue->running() && info.load() && console.load() && captures.empty());
  }

  static LogState& State();
};

LogState& LogState::State() {
  static LogState* state = new LogState();  // never destroyed: static destructors may still log
  return *state;
}

LogState& State() { return LogState::State(); }

void StderrQueue::WakeQueue() {
  if (StderrQueue* q = State().queue) q->Wake();
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SystemClock::now().time_since_epoch()).count();
}

// The clock of hot lines: the kernel's time of its last tick (a few milliseconds coarse), a
// third of the cost of the exact clock where the exact one is read through the kernel.
int64_t CoarseNowMicros() {
#ifdef CLOCK_REALTIME_COARSE
  timespec ts;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0) return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
#endif
  return NowMicros();
}

// Puts a comma wherever the number of digits still to come is a positive multiple of three. For
// "1234567" that number is 6 after the 1 and 3 after the 4, giving "1,234,567". Expects digits
// only, as a sign would be counted like one.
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

// Reads the number after the pattern's letter: "N" gives the fallback, "N3" gives 3. "N2x", a
// negative number or one above 99 gives -1, and FormatItem then rejects the pattern.
int ParsePrecision(std::string_view pattern, int fallback) {
  if (pattern.size() <= 1) return fallback;
  int value = 0;
  auto [ptr, ec] = std::from_chars(pattern.data() + 1, pattern.data() + pattern.size(), value);
  if (ec != std::errc() || ptr != pattern.data() + pattern.size() || value < 0 || value > 99) return -1;
  return value;
}

// Widens numbers for the N and F patterns; bools, text and the empty value are refused. Integers
// beyond 2^53 are rounded to a nearby double.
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
  // The largest double has 309 digits before the point, so with the limit of 99 decimals the text
  // takes 309 + 1 + 129 = 439 of the 512 characters. Working on the magnitude makes rounding
  // symmetric: -0.125 becomes "-0.13".
  std::snprintf(buf, sizeof buf, "%.*f", decimals + 30, std::fabs(value));
  std::string digits(buf);
  const size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string frac = digits.substr(dot + 1);
  const bool roundUp = frac[static_cast<size_t>(decimals)] >= '5';
  frac.resize(static_cast<size_t>(decimals));
  if (roundUp) {
    // Adds one to the last kept digit and carries leftwards through nines. For 999.75 with no
    // decimals, "999" turns into "000", i ends at -1 and the inserted 1 makes "1000". Splitting by
    // the length of frac, counted from the right, keeps the decimals in place when the whole part
    // has grown.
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
  // A value that rounds to nothing loses its sign: -0.001 with two decimals prints "0.00".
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
          // Nine significant digits restore any float, so the loop ends with a faithful text.
          // Reading back as a float, not a double, is what lets 0.1f stop at "0.1".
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
          // Seventeen digits do the same for a double: 0.1 + 0.2 needs them all and prints
          // "0.30000000000000004".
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
  // The one route by which text, bools and the empty value are printed; the patterns below accept
  // numbers only.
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
        // Negative values down to INT32_MIN keep 32 bits, so -1 prints as eight f digits; lower
        // ones keep all 64.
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
        // Negating in unsigned arithmetic also works for INT64_MIN, which has no positive int64_t
        // counterpart. The width counts digits without the sign: -5 with "D3" gives "-005".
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

// Walks the format once, copying literal text and replacing items. With 1234.5 as first argument,
// "{0,10:N2}" splits into index 0, alignment 10 and pattern "N2"; FormatItem returns the eight
// characters "1,234.50", and two spaces go in front.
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
      // The first closing brace ends the item, so a pattern cannot contain one. If there is none,
      // the rest is copied as it stands and the walk ends.
      size_t close = format.find('}', i + 1);
      if (close == std::string_view::npos) {
        out.append(format.substr(i));
        break;
      }
      std::string_view item = format.substr(i + 1, close - i - 1);
      std::string_view pattern;
      // The pattern is cut off before the alignment is looked for, so a comma inside the pattern
      // is not mistaken for one.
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
      // The order of the tests matters: the index must be parsed whole and checked against args
      // before args[index] is read. "{}" and "{x}" already fail at the parse.
      if (ec != std::errc() || ptr != item.data() + item.size() || index >= args.size() ||
          !FormatItem(args[index].value(), pattern, text)) {
        out.append(format.substr(i, close - i + 1));
      } else {
        // A positive alignment pads on the left, a negative one on the right; longer text is not
        // cut.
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
      // A lone closing brace lands here too and is kept.
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

namespace {
std::string FormatRecordSlow(const Record& r) {
  std::vector<FormatArg> args;
  for (size_t i = 0; i < r.argc(); ++i) {
    if (r.isUnsigned(i))
      args.emplace_back(r.args[i]);
    else
      args.emplace_back(static_cast<int64_t>(r.args[i]));
  }
  return FormatComposite(r.text, args);
}
}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  LogState& s = State();
  if (level == LogLevel::Info && !s.info.load(std::memory_order_relaxed)) return;
  if (s.captureCount.load(std::memory_order_acquire) > 0) {
    std::lock_guard lock(s.mutex);
    for (LogCapture* capture : s.captures) capture->Record(level, text);
  }
  if (!s.console.load(std::memory_order_relaxed)) return;
  if (s.terminal) {
    switch (level) {
      case LogLevel::Info: s.terminal->info("{}", text); break;
      case LogLevel::Warning: s.terminal->warn("{}", text); break;
      case LogLevel::Error: s.terminal->error("{}", text); break;
    }
    return;
  }
  Record r;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  r.text = copy;
  r.SetStamp(NowMicros(), level, 0, 0, true);
  s.queue->Push(r);
  if (level != LogLevel::Info) s.queue->Flush();  // a warning goes out at once, with everything before it
}

void Log::WriteDeferred(const char* staticFormat, uint64_t arg0, uint64_t arg1, unsigned argc, unsigned unsignedMask) {
  constexpr LogLevel level = LogLevel::Info;
  argc = std::min<unsigned>(argc, kMaxDeferredArgs);
  const unsigned mask = unsignedMask & ((1u << argc) - 1);
  Record r;
  r.SetStamp(0, level, argc, mask, false);
  if (deferredDirect.load(std::memory_order_relaxed)) {
    r.SetStamp(CoarseNowMicros(), level, argc, mask, false);
    if (StderrQueue::TryPushDeferred(r.stamp, staticFormat, arg0, arg1)) return;
  }
  r.text = staticFormat;
  r.args[0] = arg0;
  r.args[1] = arg1;
  LogState& s = State();
  if (level == LogLevel::Info && !s.info.load(std::memory_order_relaxed)) return;
  r.SetStamp(0, level, argc, mask, false);
  const bool captured = s.captureCount.load(std::memory_order_acquire) > 0;
  if (captured || s.terminal || level != LogLevel::Info) {
    // Captures, the terminal and warnings take the text now.
    Write(level, RecordText(r));
    return;
  }
  if (!s.console.load(std::memory_order_relaxed)) return;
  r.SetStamp(CoarseNowMicros(), level, argc, mask, false);
  s.queue->Push(r);
}

void Log::InfoDeferredLines(ExpandLines expand, uint64_t arg0, uint64_t arg1) {
  if (deferredDirect.load(std::memory_order_relaxed)) {
    Record r;
    r.SetStamp(CoarseNowMicros(), LogLevel::Info, 0, 0, false);
    if (StderrQueue::TryPushDeferred(r.stamp | Record::kExpands, reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(expand)),
                                     arg0, arg1))
      return;
  }
  // Anywhere else (a capture, a terminal, information lines off, a full ring): line by line.
  DeferredLine lines[kMaxExpandedLines];
  const size_t n = std::min(expand(arg0, arg1, lines), kMaxExpandedLines);
  for (size_t i = 0; i < n; ++i) WriteDeferred(lines[i]);
}

void Log::Flush() {
  LogState& s = State();
  if (s.queue != nullptr) s.queue->Flush();
}

void Log::SetConsoleEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.console.store(enabled);
  s.UpdateDirect();
}
void Log::SetInfoEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.info.store(enabled);
  s.UpdateDirect();
}
bool Log::InfoEnabled() { return State().info.load(std::memory_order_relaxed); }

LogCapture::LogCapture() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.captures.push_back(this);
  s.captureCount.store(s.captures.size(), std::memory_order_release);
  s.UpdateDirect();
}

LogCapture::~LogCapture() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
  s.captureCount.store(s.captures.size(), std::memory_order_release);
  s.UpdateDirect();
}

void LogCapture::Record(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(text)});
}

// Returns a copy, so a caller can walk it while other threads add entries.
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

// Takes no lock itself: Count does, and one thread must not lock a std::mutex twice. The whole
// text must be equal, unlike in ContainsSubstring.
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

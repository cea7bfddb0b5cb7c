/*
 * Turns QM_CRASH_AT into one static Target and has every CrashPoint call compare its name with it.
 * Calls under other names leave the counter alone; the matching call that reaches the wanted
 * passage ends the process.
 */
#include "engine/app/CrashPoint.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <cstdlib>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace engine {
namespace {

struct Target {
  Target() {
    const char* value = std::getenv("QM_CRASH_AT");
    if (!value || !*value) return;
    const std::string_view text(value);
    const size_t colon = text.find(':');
    name = std::string(text.substr(0, colon));
    if (colon == std::string_view::npos) return;
    const std::string_view count = text.substr(colon + 1);
    long n = 0;
    auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec == std::errc() && ptr == count.data() + count.size() && n > 0) passage = n;
  }
  std::string name;  // empty: no point chosen
  long passage = 1;
  std::atomic<long> seen{0};
};

Target& Chosen() {
  static Target target;
  return target;
}

}  // namespace

void CrashPoint(std::string_view name) {
  Target& t = Chosen();
  if (t.name.empty() || name != t.name) return;
  // With "save:3" the third matching call sees 2 + 1 == 3; the atomic counter gives that number to
  // one thread alone.
  if (t.seen.fetch_add(1) + 1 != t.passage) return;
#ifdef _WIN32
  std::_Exit(137);
#else
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
#endif
}

}  // namespace engine

// Decrypt throughput of a 64 KiB script, the work done for every enciphered script at start-up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/util/Xxtea.h"

namespace {

constexpr const char* kKey = "0123456789abcdefghijk";

// Whole lines are appended until the size is reached, then the tail is cut so the length is exact.
// One line is 69 bytes, so 65536 takes 950 lines (65550 bytes) and the last 14 bytes go.
std::string MakeScript(size_t size) {
  const std::string line = "local function tick(dt) self.time = self.time + dt end -- 0123456789\n";
  std::string script;
  while (script.size() < size) script += line;
  script.resize(size);
  return script;
}

void BM_XxteaDecrypt64KiB(benchmark::State& state) {
  // Enciphered once before the loop, so the timing covers decryption alone.
  const std::string cipher = engine::XxteaEncrypt(MakeScript(64 * 1024), kKey);
  for (auto _ : state) {
    auto plain = engine::XxteaDecrypt(cipher, kKey);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cipher.size()));
}
BENCHMARK(BM_XxteaDecrypt64KiB);

void BM_XxteaEncrypt64KiB(benchmark::State& state) {
  const std::string script = MakeScript(64 * 1024);
  for (auto _ : state) {
    auto cipher = engine::XxteaEncrypt(script, kKey);
    benchmark::DoNotOptimize(cipher);
  }
  // Throughput counts the plain script's bytes here, while the decrypt benchmark counts the
  // cipher's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_XxteaEncrypt64KiB);

}  // namespace

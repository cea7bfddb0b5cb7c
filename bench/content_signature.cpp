// The cost of checking a signed version file against hashing the same bytes with SHA-512 (which
// an Ed25519 verification does over the message anyway), side by side in one run. The file is a
// version file of 20,000 entries as the content tool writes them (MD5, SHA-256, address). Each
// round times the client's whole check (ContentKeys::Verify on the signature file's text) and one
// SHA-512 pass over the same bytes; the verdict takes the median of the rounds' ratios.
// Exits 1 when verification costs more than 1.5x the SHA-512 pass, 2 when a check fails.
// Usage: build/bench/bench_content_signature [ENTRIES] [ROUNDS]
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace AssetsManager::AssetsUpdate;

constexpr double kTarget = 1.5;

std::string Hex(size_t seed, size_t digits) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < digits; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    out.push_back(hex[x & 15]);
  }
  return out;
}

std::string VersionFile(size_t entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<asset version=\"1.0.2\" appVersion=\"1.1.1\" appId=\"com.corvane.quillmerecn\">\n"
                    "  <module name=\"main\" valid=\"true\" auto=\"true\" desc=\"\">\n";
  for (size_t i = 0; i < entries; ++i) {
    xml += "    <item name=\"main/Android/ui/bundle" + std::to_string(i) + ".ab\" type=\"ab\" size=\"" +
           std::to_string(1000 + i * 7) + "\" md5=\"" + Hex(i, 32) +
           "\" url=\"http://127.0.0.1:8700/DomesticVersion/Android\" sha256=\"" + Hex(i + entries, 64) + "\" />\n";
  }
  return xml + "  </module>\n</asset>\n";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  const std::string xml = VersionFile(entries);
  const ContentKeyPair key = GenerateContentKeyPair();
  const std::string signature = SignContent(key.privatePem, xml);
  const ContentKeys keys = ContentKeys::FromPem(key.publicPem);

  std::vector<double> verifyTimes, shaTimes, ratios;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    const bool verified = keys.Verify(xml, signature);
    const auto t1 = Clock::now();
    const bool hashed = EVP_Digest(xml.data(), xml.size(), digest, &length, EVP_sha512(), nullptr) == 1;
    const auto t2 = Clock::now();
    if (!verified || !hashed || length != 64) {
      std::fprintf(stderr, "bench_content_signature: the check failed in round %d\n", r);
      return 2;
    }
    verifyTimes.push_back(Seconds(t1 - t0));
    shaTimes.push_back(Seconds(t2 - t1));
    ratios.push_back(verifyTimes.back() / shaTimes.back());
  }
  // A changed byte must fail, or the timing measured nothing.
  std::string changed = xml;
  changed[changed.size() / 2] ^= 1;
  if (keys.Verify(changed, signature)) {
    std::fprintf(stderr, "bench_content_signature: a changed file verified\n");
    return 2;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ratio = median(ratios);
  std::printf("version file: %zu entries, %zu bytes\n", entries, xml.size());
  std::printf("signature verification: %.3f ms (median of %d)\n", 1000 * median(verifyTimes), rounds);
  std::printf("SHA-512 of the same bytes: %.3f ms (median of %d)\n", 1000 * median(shaTimes), rounds);
  std::printf("content signature verification against SHA-512 of the file: %s (%.2fx; target <= %.1fx)\n",
              ratio <= kTarget ? "meets" : "misses", ratio, kTarget);
  return ratio <= kTarget ? 0 : 1;
}

/*
 * Enciphers byte strings with XXTEA, working on 32-bit little-endian words inside the result
 * string. Encryption zero-pads the data to whole words, appends a word holding the byte length,
 * and mixes the lot in place. Decryption runs the same rounds backwards, then uses the length word
 * to drop the padding and to reject input that does not fit.
 */
#include "engine/util/Xxtea.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// Words are read and written straight in the byte buffer, so a whole cipher run costs exactly
// one allocation (the result string). memcpy of 4 bytes compiles to a plain load or store.
[[maybe_unused]] inline uint32_t ByteSwap(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
}

inline uint32_t LoadWord(const unsigned char* words, size_t index) {
  uint32_t w;
  std::memcpy(&w, words + index * 4, 4);
  // Words are little-endian in the buffer on every host, so the same input and key give the same
  // bytes everywhere.
  if constexpr (std::endian::native == std::endian::big) w = ByteSwap(w);
  return w;
}

inline void StoreWord(unsigned char* words, size_t index, uint32_t w) {
  if constexpr (std::endian::native == std::endian::big) w = ByteSwap(w);
  std::memcpy(words + index * 4, &w, 4);
}

using Key = std::array<uint32_t, 4>;

// Only the first 16 bytes of the key count; a shorter key is filled up with zero bytes.
Key MakeKey(std::string_view key) {
  unsigned char bytes[16] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
  return {LoadWord(bytes, 0), LoadWord(bytes, 1), LoadWord(bytes, 2), LoadWord(bytes, 3)};
}

inline uint32_t Mix(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const Key& k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Short inputs get more rounds: 2 words take 6 + 26 = 32, while 53 or more take 6. n must not be
// zero.
inline size_t Rounds(size_t n) { return 6 + 52 / n; }

// Enciphers n >= 2 words in place.
void EncryptWords(unsigned char* v, size_t n, const Key& k) {
  const size_t last = n - 1;
  uint32_t z = LoadWord(v, last);
  uint32_t sum = 0;
  for (size_t round = Rounds(n); round > 0; --round) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t current = LoadWord(v, 0);  // v[p] before this round touched it
    for (size_t p = 0; p < last; ++p) {
      const uint32_t y = LoadWord(v, p + 1);
      z = current + Mix(sum, y, z, p, e, k);
      StoreWord(v, p, z);
      current = y;
    }
    // The words form a ring: the last one's right neighbour is word 0, already rewritten in this
    // round. DecryptWords relies on that order when it undoes the last word first.
    const uint32_t y = LoadWord(v, 0);
    z = current + Mix(sum, y, z, last, e, k);
    StoreWord(v, last, z);
  }
}

// Deciphers n >= 2 words in place.
void DecryptWords(unsigned char* v, size_t n, const Key& k) {
  const size_t last = n - 1;
  const size_t rounds = Rounds(n);
  uint32_t y = LoadWord(v, 0);
  // Starts from the sum encryption ended with. Truncating to 32 bits matches the wrap-around of
  // its repeated additions.
  uint32_t sum = static_cast<uint32_t>(rounds * kDelta);
  for (size_t round = rounds; round > 0; --round) {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t current = LoadWord(v, last);  // v[p] before this round touched it
    for (size_t p = last; p > 0; --p) {
      const uint32_t z = LoadWord(v, p - 1);
      y = current - Mix(sum, y, z, p, e, k);
      StoreWord(v, p, y);
      current = z;
    }
    const uint32_t z = LoadWord(v, last);
    y = current - Mix(sum, y, z, 0, e, k);
    StoreWord(v, 0, y);
    sum -= kDelta;
  }
}

}  // namespace

std::string XxteaEncrypt(std::string_view data, std::string_view key) {
  if (data.empty()) return {};
  if (data.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("XXTEA input too long for its length word");
  }
  // Rounds up to whole words: 5 bytes need 2 data words, so with the length word n is 3 and the
  // output is 12 bytes.
  const size_t dataWords = (data.size() + 3) / 4;
  const size_t n = dataWords + 1;
  std::string out(n * 4, '\0');
  auto* v = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(v, data.data(), data.size());
  StoreWord(v, dataWords, static_cast<uint32_t>(data.size()));
  EncryptWords(v, n, MakeKey(key));
  return out;
}

std::optional<std::string> XxteaDecrypt(std::string_view data, std::string_view key) {
  if (data.empty()) return std::string();
  // The shortest valid input is one data word plus the length word, which also meets the cipher's
  // minimum of two words.
  if (data.size() % 4 != 0 || data.size() < 8) return std::nullopt;
  const size_t n = data.size() / 4;
  std::string out(data);
  auto* v = reinterpret_cast<unsigned char*>(out.data());
  DecryptWords(v, n, MakeKey(key));
  // The length word must point into the last data word: the padding is at most 3 bytes.
  const uint64_t length = LoadWord(v, n - 1);
  const uint64_t dataBytes = static_cast<uint64_t>(n - 1) * 4;
  // With n = 3 there are 8 data bytes, so only lengths 5 to 8 pass. The 64-bit type keeps length +
  // 3 from wrapping.
  if (length > dataBytes || length + 3 < dataBytes) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace engine

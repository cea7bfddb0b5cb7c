// Framing, key handling and rejection of malformed ciphertexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/Xxtea.h"

namespace {

using engine::XxteaDecrypt;
using engine::XxteaEncrypt;

// The same seed gives the same bytes on every run, so a failing length can be replayed. The
// distribution works on int because the standard does not define it for char types.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(byte(gen));
  return out;
}

// Builds a ciphertext from arbitrary words with a plain, unoptimised block encipherment, so a
// test can choose the length word freely (XxteaEncrypt always writes a correct one).
std::string EncipherWords(std::vector<uint32_t> v, std::string_view keyText) {
  // The zeroed array pads a short key and the cap of 16 cuts a long one, the same key rule the
  // tests below demand of XxteaEncrypt.
  unsigned char keyBytes[16] = {};
  std::memcpy(keyBytes, keyText.data(), std::min<size_t>(keyText.size(), 16));
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) {
    // Words are read lowest byte first: the key text "0123" becomes 0x33323130. The widening to
    // uint32_t comes before the shift, so the top byte never lands in a sign bit.
    k[i] = uint32_t{keyBytes[i * 4]} | uint32_t{keyBytes[i * 4 + 1]} << 8 |
           uint32_t{keyBytes[i * 4 + 2]} << 16 | uint32_t{keyBytes[i * 4 + 3]} << 24;
  }
  // The list must not be empty, since both v[n - 1] and 52 / n need at least one word.
  const size_t n = v.size();
  uint32_t sum = 0;
  uint32_t z = v[n - 1];
  // Short messages get more rounds: 2 words take 6 + 26 = 32, 3 words take 6 + 17 = 23, and 100
  // words take 6.
  for (size_t rounds = 6 + 52 / n; rounds > 0; --rounds) {
    sum += 0x9E3779B9u;
    // Turns the order of the key words from round to round. In the first round sum is 0x9E3779B9,
    // so e is 2 and p = 0, 1, 2, 3 use k[2], k[3], k[0], k[1].
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = 0; p < n; ++p) {
      // The last word wraps round to v[0], which this round has already changed, and z is the word
      // just written. The words must therefore be processed in this order and in place.
      const uint32_t y = v[(p + 1) % n];
      v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
      z = v[p];
    }
  }
  std::string out;
  for (uint32_t w : v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
  }
  return out;
}

// Has 21 characters, so tests that use it also pass through the cut to 16: "ghijk" has no effect.
constexpr std::string_view kKey = "0123456789abcdefghijk";

// The same bytes in a heap block of exactly their size: reading past the end is caught by ASan.
class ExactBuffer {
 public:
  // Empty input still gets one allocated byte, so data_ points at real storage while size_ stays
  // 0.
  explicit ExactBuffer(std::string_view bytes)
      : size_(bytes.size()), data_(new char[bytes.empty() ? 1 : bytes.size()]) {
    std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  // The view borrows the block and must not outlive this object.
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

TEST(Xxtea, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(XxteaEncrypt("", kKey), "");
  // Empty input is a success with an empty result, not a rejection.
  const auto plain = XxteaDecrypt("", kKey);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, "");
}

TEST(Xxtea, RoundTripsEveryLengthWithTheLengthWordAppended) {
  // The keys are empty, shorter than 16 bytes, longer, and exactly 16.
  for (const std::string_view key : {std::string_view(), std::string_view("k"), kKey,
                                     std::string_view("sixteen-byte-key")}) {
    for (size_t n = 0; n <= 70; ++n) {
      SCOPED_TRACE("length " + std::to_string(n) + " key \"" + std::string(key) + "\"");
      const std::string plain = RandomBytes(n, static_cast<uint32_t>(n));
      const std::string cipher = XxteaEncrypt(plain, key);
      // Data is rounded up to whole words and one length word follows: 5 bytes give (8 / 4 + 1) *
      // 4 = 12.
      EXPECT_EQ(cipher.size(), n == 0 ? 0 : ((n + 3) / 4 + 1) * 4);
      // One to three enciphered bytes could equal the plaintext by mere chance.
      if (n >= 4) {
        EXPECT_NE(cipher.substr(0, n), plain);
      }
      const auto back = XxteaDecrypt(cipher, key);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, plain);
    }
  }
}

TEST(Xxtea, KeyIsCutOrZeroPaddedToSixteenBytes) {
  const std::string plain = "function M.Start() end";
  struct Case {
    const char* name;
    std::string key;
    std::string equivalent;
  };
  const Case cases[] = {
      {"longer key is cut", std::string(kKey), std::string(kKey.substr(0, 16))},
      {"short key is zero-padded", "k", std::string("k") + std::string(15, '\0')},
      {"empty key is all zeros", "", std::string(16, '\0')},
      {"bytes after the 16th are ignored", std::string(kKey), std::string(kKey.substr(0, 16)) + "XYZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XxteaEncrypt(plain, c.key), XxteaEncrypt(plain, c.equivalent));
  }
  // Each of the first 16 key bytes matters.
  const std::string base = XxteaEncrypt(plain, kKey);
  for (size_t i = 0; i < 16; ++i) {
    std::string other(kKey);
    // Flips one bit and keeps the length, so a difference can come only from this byte.
    other[i] ^= 0x01;
    EXPECT_NE(XxteaEncrypt(plain, other), base) << "key byte " << i;
  }
}

TEST(Xxtea, WrongKeyDoesNotRecoverThePlaintext) {
  const std::string plain = RandomBytes(257, 7);
  const std::string cipher = XxteaEncrypt(plain, kKey);
  const auto result = XxteaDecrypt(cipher, "another key");
  // A wrong key normally yields a length word that does not fit, but one that fits by chance is
  // possible. Both outcomes pass as long as the plaintext does not come back.
  EXPECT_TRUE(!result.has_value() || *result != plain);
}

// The crafting helper above agrees with the cipher under test.
TEST(Xxtea, CraftedCiphertextMatchesEncryptForACorrectLengthWord) {
  // "abcdefg": words "abcd", "efg\0", length 7.
  EXPECT_EQ(EncipherWords({0x64636261u, 0x00676665u, 7}, kKey), XxteaEncrypt("abcdefg", kKey));
}

TEST(Xxtea, LengthWordMayNameAnyByteOfTheLastDataWord) {
  struct Case {
    std::vector<uint32_t> words;
    uint32_t length;
  };
  // The length must end inside the last data word: 1 to 4 for one data word, 5 to 8 for two. The
  // cases are both ends of each range.
  const Case cases[] = {
      {{0x04030201u}, 1}, {{0x04030201u}, 4}, {{0x04030201u, 0x08070605u}, 5},
      {{0x04030201u, 0x08070605u}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    std::vector<uint32_t> words = c.words;
    words.push_back(c.length);
    // ExactBuffer copies the bytes, so the temporary string may go at the end of this statement.
    const ExactBuffer cipher(EncipherWords(words, kKey));
    const auto plain = XxteaDecrypt(cipher.view(), kKey);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", c.length));
  }
}

TEST(Xxtea, MalformedInputIsRejected) {
  const std::string valid = XxteaEncrypt(RandomBytes(100, 3), kKey);  // 26 words
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first group has a size that is not a multiple of four or is less than two words. The
  // second has a sound size but a length word outside the last data word, where two data words
  // allow just 5 to 8. 0x8000000C would pass as 12 for three data words if its top bit were
  // dropped.
  const Case cases[] = {
      {"1 byte", "\x01"},
      {"3 bytes", "abc"},
      {"one word", "abcd"},
      {"5 bytes", "abcde"},
      {"7 bytes", std::string(7, '\xFF')},
      {"9 bytes", std::string(9, '\0')},
      {"valid ciphertext missing its last byte", valid.substr(0, valid.size() - 1)},
      {"valid ciphertext with one byte more", valid + "x"},
      {"length 0 with one data word", EncipherWords({0x11111111u, 0}, kKey)},
      {"length one past one data word", EncipherWords({0x11111111u, 5}, kKey)},
      {"length below the last data word", EncipherWords({1, 2, 4}, kKey)},
      {"length past two data words", EncipherWords({1, 2, 9}, kKey)},
      {"length of the whole ciphertext", EncipherWords({1, 2, 12}, kKey)},
      {"largest length", EncipherWords({1, 2, 0xFFFFFFFFu}, kKey)},
      {"length with the top bit set", EncipherWords({1, 2, 3, 0x8000000Cu}, kKey)},
      {"length 7 after 99 data words", EncipherWords(std::vector<uint32_t>(100, 7), kKey)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactBuffer input(c.bytes);
    EXPECT_FALSE(XxteaDecrypt(input.view(), kKey).has_value());
  }
}

}  // namespace

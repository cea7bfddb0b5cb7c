// Known-answer tests: tests/data/xxtea/xxtea-vectors.json holds plaintexts, keys and the
// ciphertexts (hex and Base64) computed by an independent implementation of the same framing.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/Base64.h"
#include "engine/util/Xxtea.h"

namespace {

// One record of the vectors file; cipher is already decoded from the file's hex field.
struct Vector {
  std::string plain;
  std::string key;
  std::string cipher;  // raw bytes
  std::string cipherBase64;
};

// Accepts both letter cases and gives nullopt for an odd number of digits or a character that is
// not hex. Empty text gives an empty string. "4f" becomes 4 * 16 + 15 = 79.
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

class XxteaVectors : public ::testing::Test {
 protected:
  // Loads the file once for the whole suite. A failed ASSERT just returns from this function, so
  // vectors_ is still null when the file cannot be opened. A missing field makes at() throw.
  static void SetUpTestSuite() {
    std::ifstream in(QM_TEST_DATA_DIR "/xxtea/xxtea-vectors.json", std::ios::binary);
    ASSERT_TRUE(in) << "cannot open the vectors file";
    const nlohmann::json doc = nlohmann::json::parse(in);
    vectors_ = new std::vector<Vector>();
    for (const auto& v : doc.at("vectors")) {
      auto cipher = FromHex(v.at("cipher_hex").get<std::string>());
      // Checked before *cipher is read below, since dereferencing an empty optional is undefined.
      ASSERT_TRUE(cipher) << "bad hex in the vectors file";
      vectors_->push_back({v.at("plain_utf8").get<std::string>(), v.at("key_utf8").get<std::string>(),
                           *cipher, v.at("cipher_base64").get<std::string>()});
    }
  }
  static void TearDownTestSuite() {
    delete vectors_;
    vectors_ = nullptr;
  }
  void SetUp() override {
    // Stops a test before it dereferences a null list. The check for an empty list matters too:
    // the loops below would otherwise pass without comparing anything.
    ASSERT_NE(vectors_, nullptr);
    ASSERT_FALSE(vectors_->empty());
  }

  // Static because the suite-level functions are static and the tests share one list, which they
  // must only read.
  static std::vector<Vector>* vectors_;
};

std::vector<Vector>* XxteaVectors::vectors_ = nullptr;

TEST_F(XxteaVectors, EncryptGivesTheRecordedCiphertext) {
  for (const auto& v : *vectors_) {
    // Just the first 40 bytes of the plaintext go into the trace, to keep failure messages short.
    SCOPED_TRACE("plain \"" + v.plain.substr(0, 40) + "\" key \"" + v.key + "\"");
    EXPECT_EQ(engine::XxteaEncrypt(v.plain, v.key), v.cipher);
  }
}

TEST_F(XxteaVectors, DecryptGivesThePlaintextBack) {
  for (const auto& v : *vectors_) {
    SCOPED_TRACE("plain \"" + v.plain.substr(0, 40) + "\" key \"" + v.key + "\"");
    const auto plain = engine::XxteaDecrypt(v.cipher, v.key);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, v.plain);
  }
}

// The hex and Base64 fields are separate records of one ciphertext, so this checks the codec in
// both directions and the file's consistency.
TEST_F(XxteaVectors, Base64FieldsMatchTheRawCiphertext) {
  for (const auto& v : *vectors_) {
    SCOPED_TRACE("base64 \"" + v.cipherBase64 + "\"");
    EXPECT_EQ(engine::Base64Encode(v.cipher), v.cipherBase64);
    const auto decoded = engine::Base64Decode(v.cipherBase64);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, v.cipher);
  }
}

// The path encrypted preferences take: text form -> bytes -> plaintext.
TEST_F(XxteaVectors, Base64TextDecryptsToThePlaintext) {
  for (const auto& v : *vectors_) {
    SCOPED_TRACE("base64 \"" + v.cipherBase64 + "\"");
    const auto cipher = engine::Base64Decode(v.cipherBase64);
    ASSERT_TRUE(cipher.has_value());
    const auto plain = engine::XxteaDecrypt(*cipher, v.key);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, v.plain);
  }
}

}  // namespace

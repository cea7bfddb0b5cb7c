/*
 * Converts between bytes and Base64 text in groups of three bytes and four characters. Encoding
 * indexes the alphabet with 6-bit values, and decoding uses the inverse table, built from the same
 * alphabet at compile time so that the two cannot drift apart. Decoding stops at the first
 * violation and returns no partial result.
 */
#include "engine/util/Base64.h"

#include <array>
#include <cstdint>

namespace engine {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot clash with a decoded value, since those run from 0 to 63.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// The cast matters where char is signed: a byte above 0x7F would otherwise give a negative index.
inline uint8_t Sextet(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Exact size, with the group count rounded up: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and is written "TWFu".
    const uint32_t triple = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out.push_back(kAlphabet[(triple >> 18) & 0x3F]);
    out.push_back(kAlphabet[(triple >> 12) & 0x3F]);
    out.push_back(kAlphabet[(triple >> 6) & 0x3F]);
    out.push_back(kAlphabet[triple & 0x3F]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills the first character and two bits of the second, the rest being zero: "M"
    // becomes "TQ==".
    const uint32_t triple = uint32_t{in[i]} << 16;
    out.push_back(kAlphabet[(triple >> 18) & 0x3F]);
    out.push_back(kAlphabet[(triple >> 12) & 0x3F]);
    out.append("==");
  } else if (rest == 2) {
    const uint32_t triple = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
    out.push_back(kAlphabet[(triple >> 18) & 0x3F]);
    out.push_back(kAlphabet[(triple >> 12) & 0x3F]);
    out.push_back(kAlphabet[(triple >> 6) & 0x3F]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() / 4 * 3);
  // The empty text has already returned, so this subtraction cannot wrap.
  const size_t lastGroup = text.size() - 4;
  for (size_t i = 0; i < text.size(); i += 4) {
    const uint8_t a = Sextet(text[i]);
    const uint8_t b = Sextet(text[i + 1]);
    if (a == kInvalid || b == kInvalid) return std::nullopt;
    const bool final = i == lastGroup;
    // Padding may only close the final group: "xx==" or "xxx=".
    if (final && text[i + 2] == '=' && text[i + 3] == '=') {
      if (b & 0x0F) return std::nullopt;  // bits that no byte carries must be zero
      out.push_back(static_cast<char>((a << 2) | (b >> 4)));
      break;
    }
    // '=' is not in the alphabet, so padding in an earlier group or a misplaced one fails the
    // table lookup.
    const uint8_t c = Sextet(text[i + 2]);
    if (c == kInvalid) return std::nullopt;
    if (final && text[i + 3] == '=') {
      // Two bytes use 16 of the 18 bits, so the low two must be zero: "TWE=" passes, while "TWF="
      // ends in 5 and is rejected.
      if (c & 0x03) return std::nullopt;
      out.push_back(static_cast<char>((a << 2) | (b >> 4)));
      out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
      break;
    }
    const uint8_t d = Sextet(text[i + 3]);
    if (d == kInvalid) return std::nullopt;
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
    out.push_back(static_cast<char>(((c & 0x03) << 6) | d));
  }
  return out;
}

}  // namespace engine

/*
 * Checks Base64 encoding and decoding against each other and against fixed examples. One table of
 * pairs serves both directions, a round trip covers lengths from 0 to 256, and a last table holds
 * text the decoder must refuse. Decoding returns an optional, so the tests assert that it has a
 * value before reading it.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/util/Base64.h"

namespace {

using engine::Base64Decode;
using engine::Base64Encode;

struct Pair {
  std::string bytes;
  std::string text;
};

const Pair kPairs[] = {
    // RFC 4648, section 10.
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    // The two characters beyond letters and digits, and bytes outside ASCII.
    {"\xFB\xFF", "+/8="},
    {"\xFF\xFF\xFF", "////"},
    {std::string("\0\0\0", 3), "AAAA"},
    {std::string("\0", 1), "AA=="},
    {"\xE4\xBD\xA0\xE5\xA5\xBD", "5L2g5aW9"},
};

TEST(Base64, EncodesKnownPairs) {
  for (const auto& p : kPairs) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(Base64Encode(p.bytes), p.text);
  }
}

TEST(Base64, DecodesKnownPairs) {
  for (const auto& p : kPairs) {
    SCOPED_TRACE(p.text);
    const auto bytes = Base64Decode(p.text);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, p.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryOffset) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t n = 0; n <= all.size(); n += 1) {
    // Takes the last n bytes, so n = 1 is just 0xFF and n = 256 is all the values; each step
    // shifts the bytes within their groups of three.
    const std::string bytes = all.substr(all.size() - n);
    const std::string text = Base64Encode(bytes);
    // Integer division rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters, and none
    // give 0.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    const auto back = Base64Decode(text);
    ASSERT_TRUE(back.has_value()) << "length " << n;
    EXPECT_EQ(*back, bytes) << "length " << n;
  }
}

TEST(Base64, RejectsNonCanonicalText) {
  struct Case {
    const char* why;
    std::string text;
  };
  // Many cases are a multiple of four long, so a length check alone would not refuse them. "Zh=="
  // differs from "Zg==" only in bits that carry no data; accepting it would give one byte two
  // spellings.
  const Case cases[] = {
      {"length 1", "Z"},
      {"length 2 without padding", "Zg"},
      {"length 3 without padding", "Zm8"},
      {"length 3 with padding", "Zg="},
      {"length 5", "Zm9vY"},
      {"only padding", "===="},
      {"three padding characters", "Z==="},
      {"padding before data", "=Zg="},
      {"padding inside a group", "Z=g="},
      {"data after padding", "Zg=a"},
      {"padding in a group that is not the last", "Zg==Zm9v"},
      {"unused bits set before \"==\"", "Zh=="},
      {"unused bits set before \"=\"", "Zm9="},
      {"URL-safe minus", "Zm9-"},
      {"URL-safe underscore", "Zm9_"},
      {"line break", "Zm9v\nYmFy"},
      {"trailing line break", "Zm9v\n"},
      {"space", "Zm 9v"},
      {"leading space", " Zm9vYmE="},
      {"tab", "Zm9\tv"},
      {"NUL character", std::string("Zg\0=", 4)},
      {"non-ASCII byte", "\xC3\xA9" "AA"},
      {"plain text", "hello world!"},
      {"dot", "Zm9v.mFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(Base64Decode(c.text).has_value());
  }
}

}  // namespace

// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Encodes bytes; the result's length is always a multiple of 4.
std::string Base64Encode(std::string_view bytes);

// Strict decoding: only the canonical text form that Base64Encode produces is accepted. Returns
// std::nullopt for a length that is not a multiple of 4, a character outside the alphabet
// (whitespace and line breaks included), "=" anywhere but in the last one or two places, or
// non-zero bits in the unused low bits of the last character before the padding. The empty text
// decodes to no bytes. Callers use the rejection to tell encoded data from other text.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace engine

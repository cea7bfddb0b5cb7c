// XXTEA (corrected block TEA) over byte strings, with the common byte framing:
//  - the key is the given bytes cut or zero-padded to 16 bytes (four little-endian words);
//  - the data is processed as 32-bit little-endian words, the last one zero-padded;
//  - on encryption one extra word holding the plaintext byte length is appended, so a
//    ciphertext is always 4 * (ceil(n / 4) + 1) bytes for an n-byte plaintext;
//  - on decryption that final word must name a length inside the last 4-byte window of the
//    decrypted words, and the result is cut to it.
// Empty input encrypts to empty output and decrypts to empty output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Encrypts data (any bytes) with key. Throws std::length_error when data is too long for its
// length to be carried in one 32-bit word (4 GiB or more).
std::string XxteaEncrypt(std::string_view data, std::string_view key);

// Decrypts data with key. Returns std::nullopt when data cannot be a ciphertext of this framing:
// its length is not a multiple of 4, it is shorter than 8 bytes, or the decrypted length word
// lies outside the last 4-byte window (a wrong key usually ends here too). Never reads outside
// data.
std::optional<std::string> XxteaDecrypt(std::string_view data, std::string_view key);

}  // namespace engine

// Signed content. A server that publishes signed content puts a detached Ed25519 signature of its
// version file beside it ("version.xml.sig": the signature's 64 bytes in Base64 on one line) over
// the file's exact bytes, so the version file itself keeps its format and a client that knows
// nothing of signatures reads it as before. A package that carries public keys (the built-in
// resource "ContentKeys": one or more PEM public keys in a row) accepts a version file only when
// one of them verifies its signature; entries may then also carry a "sha256" of their file, which
// is checked beside the MD5.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace AssetsManager::AssetsUpdate {

inline constexpr const char* kSignatureSuffix = ".sig";
// The built-in resource that holds the package's content keys.
inline constexpr const char* kContentKeysResource = "ContentKeys";
// The version file's entry attribute with the file's SHA-256 (lower-case hexadecimal).
inline constexpr const char* kSha256Attribute = "sha256";

// The public keys a package trusts; any one of them accepts a signature (so a new key can ship
// before content is signed with it).
class ContentKeys {
 public:
  ContentKeys() = default;
  // Every PEM public key in `pem`. Throws std::runtime_error when the text holds no key, or a key
  // that is not an Ed25519 public key.
  static ContentKeys FromPem(std::string_view pem);
  // The keys of the running player's package: none when it carries no "ContentKeys" resource.
  // Throws when the resource is there but unusable (a package meant to check signatures must not
  // quietly stop checking them).
  static ContentKeys OfPackage();

  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }

  // Whether some key verifies `signatureText` (a signature file's text) over `bytes`. On false,
  // `why` says what was wrong: a malformed signature, or no key accepting it.
  bool Verify(std::string_view bytes, std::string_view signatureText, std::string* why = nullptr) const;

 private:
  std::vector<std::shared_ptr<EVP_PKEY>> keys_;
};

// A new Ed25519 key pair: the private key as PKCS#8 PEM, the public key as PEM.
struct ContentKeyPair {
  std::string privatePem;
  std::string publicPem;
};
ContentKeyPair GenerateContentKeyPair();

// The signature file's text for `bytes`, signed with an Ed25519 private key in PEM. Throws
// std::runtime_error when the key cannot be read.
std::string SignContent(std::string_view privatePem, std::string_view bytes);

// SHA-256 over bytes given in pieces.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The lower-case hexadecimal digest of everything given (once).
  std::string HexDigest();

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// The SHA-256 of a file's bytes; none when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace AssetsManager::AssetsUpdate

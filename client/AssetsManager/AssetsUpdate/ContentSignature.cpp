/*
 * Makes and checks detached Ed25519 signatures over content bytes, and computes SHA-256 digests
 * piece by piece. Public keys are parsed from PEM text into a ContentKeys, whose Verify tries them
 * against a signature's Base64 text; SignContent produces that same text form from a private key.
 * A key that cannot be read throws, while a signature that does not match is an ordinary false
 * with a reason.
 */
#include "AssetsManager/AssetsUpdate/ContentSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <stdexcept>

#include "AssetsManager/Utility.h"
#include "engine/app/Resources.h"
#include "engine/core/Player.h"
#include "engine/util/Base64.h"

namespace AssetsManager::AssetsUpdate {
namespace {

constexpr size_t kSignatureBytes = 64;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Bio MemoryBio(std::string_view text) {
  // The BIO reads the caller's bytes in place, so the text must outlive it.
  Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
  if (!bio) throw std::runtime_error("out of memory");
  return bio;
}

std::string PemOf(EVP_PKEY* key, bool isPrivate) {
  Bio out(BIO_new(BIO_s_mem()), &BIO_free);
  const int ok = isPrivate ? PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                           : PEM_write_bio_PUBKEY(out.get(), key);
  if (!out || ok != 1) throw std::runtime_error("cannot write the key");
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  // The bytes belong to the BIO, so they are copied out before it is freed on return.
  return std::string(data, static_cast<size_t>(length));
}

// The signature's bytes from a signature file's text: Base64 on one line, a line end allowed.
std::optional<std::string> SignatureBytes(std::string_view text) {
  // The newline goes first, then the carriage return, so "\r\n" is removed as well as "\n".
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  auto bytes = engine::Base64Decode(text);
  if (!bytes || bytes->size() != kSignatureBytes) return std::nullopt;
  return bytes;
}

}  // namespace

ContentKeys ContentKeys::FromPem(std::string_view pem) {
  ContentKeys keys;
  Bio bio = MemoryBio(pem);
  // Older errors on this thread would otherwise be mistaken for the reason the loop below ended.
  ERR_clear_error();
  // Block by block: every block must be an Ed25519 public key; the text's end ends the loop.
  while (true) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    // d2i_PUBKEY advances the pointer it is given; data must keep the block's start for
    // OPENSSL_free.
    const unsigned char* cursor = data;
    EVP_PKEY* key = std::string_view(name) == "PUBLIC KEY" ? d2i_PUBKEY(nullptr, &cursor, length) : nullptr;
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (!key) throw std::runtime_error("a content key cannot be read (not a PEM public key)");
    // Owned before the type check, so that the throw below still frees the key.
    std::shared_ptr<EVP_PKEY> held(key, &EVP_PKEY_free);
    if (EVP_PKEY_id(key) != EVP_PKEY_ED25519) throw std::runtime_error("a content key is not an Ed25519 public key");
    keys.keys_.push_back(std::move(held));
  }
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  // PEM_read_bio fails both at the text's end and on a damaged block; only the missing start line
  // means the end. Text without any block passes here too and is caught by the next check.
  if (ERR_GET_REASON(error) != PEM_R_NO_START_LINE) throw std::runtime_error("a content key cannot be read");
  if (keys.keys_.empty()) throw std::runtime_error("no content key in the text");
  return keys;
}

ContentKeys ContentKeys::OfPackage() {
  auto text = engine::Player::Current().resources().LoadText(kContentKeysResource);
  if (!text) return {};
  return FromPem(*text);
}

bool ContentKeys::Verify(std::string_view bytes, std::string_view signatureText, std::string* why) const {
  const auto signature = SignatureBytes(signatureText);
  if (!signature) {
    if (why) *why = "the signature is not 64 bytes in Base64";
    return false;
  }
  for (const auto& key : keys_) {
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes the message itself. A key that cannot be set up is
    // passed over, so the others still get their turn.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) continue;
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1)
      return true;
  }
  // Refused attempts may leave errors queued, which later OpenSSL callers on this thread could
  // take for their own.
  ERR_clear_error();
  if (why) *why = keys_.empty() ? "there is no content key" : "no content key accepts the signature";
  return false;
}

ContentKeyPair GenerateContentKeyPair() {
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!raw) throw std::runtime_error("cannot make an Ed25519 key");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
  return {PemOf(key.get(), true), PemOf(key.get(), false)};
}

std::string SignContent(std::string_view privatePem, std::string_view bytes) {
  Bio bio = MemoryBio(privatePem);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  ERR_clear_error();
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    throw std::runtime_error("the signing key is not an Ed25519 private key in PEM");
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[kSignatureBytes];
  // Goes in as the buffer's capacity and comes back as the bytes written.
  size_t length = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size()) != 1)
    throw std::runtime_error("signing failed");
  // SignatureBytes strips this newline again before decoding.
  return engine::Base64Encode(std::string_view(reinterpret_cast<const char*>(signature), length)) + "\n";
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}

void Sha256::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // This ends the context, and nothing starts it again, so no Update may follow.
  if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return {};
  return Utility::HexDigits(digest, length);
}

std::optional<std::string> Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 hash;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // A short last read sets the fail state yet its bytes count: 100,000 bytes arrive as 65,536
    // and then 34,464. A file of exactly 65,536 bytes takes a second read that gives 0.
    if (in.gcount() > 0) hash.Update(buffer, static_cast<size_t>(in.gcount()));
  }
  // Reaching the end sets eof and fail too, so only bad tells a real read error.
  if (in.bad()) return std::nullopt;
  return hash.HexDigest();
}

}  // namespace AssetsManager::AssetsUpdate

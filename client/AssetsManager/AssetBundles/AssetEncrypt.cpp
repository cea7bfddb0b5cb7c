/*
 * XORs the first byte in place, so applying either function twice with the same key restores the
 * original bytes.
 */
#include "AssetsManager/AssetBundles/AssetEncrypt.h"

namespace AssetsManager::AssetBundles {

std::string& AssetEncrypt::Encrypt(std::string& bytes) {
  if (!bytes.empty()) bytes[0] = static_cast<char>(static_cast<unsigned char>(bytes[0]) ^ pwd);
  return bytes;
}

std::string& AssetEncrypt::Decode(std::string& bytes) { return Encrypt(bytes); }

}  // namespace AssetsManager::AssetBundles

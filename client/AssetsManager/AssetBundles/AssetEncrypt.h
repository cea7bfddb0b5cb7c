// The scramble of bundle files: the first byte XOR a one-byte key. Every bundle file but the
// platform's manifest bundle is stored scrambled; the content build writes them with the same key
// (a build setting) that the loader reads them back with.
#pragma once

#include <string>

#include "BuildSettings.h"

namespace AssetsManager::AssetBundles {

class AssetEncrypt {
 public:
  static constexpr unsigned char pwd = BuildSettings::kBundleKey;

  // Both XOR the first byte with pwd in place and return the same bytes; empty bytes are
  // returned unchanged. The two are the same transformation.
  static std::string& Encrypt(std::string& bytes);
  static std::string& Decode(std::string& bytes);
};

}  // namespace AssetsManager::AssetBundles

// Feeds arbitrary bytes to the bundle container reader and, when they open, to the decoder of
// every listed asset. Besides memory errors (AddressSanitizer) it checks the reader's promise:
// every asset of a bundle that opened can be read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleArchive.h"
#include "engine/assets/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  float lastProgress = 0.0f;
  auto archive = engine::BundleArchive::OpenMemory(std::string(reinterpret_cast<const char*>(data), size), error,
                                                   [&](float p) {
                                                     if (p < lastProgress || p > 1.0f) std::abort();
                                                     lastProgress = p;
                                                   });
  if (!archive) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& entry : archive->entries()) {
    std::string bytes;
    if (!archive->Read(entry, bytes, error) || bytes.size() != entry.size) std::abort();
    switch (entry.kind) {
      case engine::AssetKind::Template:
      case engine::AssetKind::Scene: (void)engine::ParseBoundedJson(bytes); break;
      case engine::AssetKind::Text: break;
      case engine::AssetKind::AudioClip: (void)engine::AudioClip::Decode(entry.name, bytes, error); break;
      case engine::AssetKind::AnimationClip: (void)engine::AnimationClip::Decode(entry.name, bytes, error); break;
      case engine::AssetKind::Texture: (void)engine::Texture2D::Decode(entry.name, bytes, error); break;
      case engine::AssetKind::Manifest: (void)engine::AssetBundleManifest::Decode(bytes, error); break;
    }
  }
  (void)archive->Find("ASSET");
  return 0;
}

// Feeds arbitrary bytes to the bundle container reader and, when they open, to the decoder of
// every listed asset. Besides memory errors (AddressSanitizer) it checks the reader's promise:
// every asset of a bundle that opened can be read.
//
// Archive CRCs stop most mutations of a real bundle at the archive layer, so half of the inputs
// are wrapped into a valid archive first: the bytes up to the first NUL become the index and the
// rest becomes the entries "assets/a" and "assets/b". That reaches the index checks and the
// decoders with arbitrary content.
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleArchive.h"
#include "engine/assets/Texture.h"

namespace {

// A stored (uncompressed) archive with the given index and two asset entries.
std::string Wrap(const std::string& index, const std::string& a, const std::string& b) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = target ? zip_open_from_source(target, ZIP_TRUNCATE, &err) : nullptr;
  std::string out;
  if (!za) {
    if (target) zip_source_free(target);
    zip_error_fini(&err);
    return out;
  }
  zip_source_keep(target);
  const std::pair<const char*, const std::string*> entries[] = {{"index.json", &index}, {"assets/a", &a}, {"assets/b", &b}};
  for (const auto& [name, bytes] : entries) {
    zip_source_t* src = zip_source_buffer(za, bytes->data(), bytes->size(), 0);
    const zip_int64_t idx = src ? zip_file_add(za, name, src, 0) : -1;
    if (idx >= 0) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  if (zip_close(za) == 0 && zip_source_open(target) == 0) {
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<size_t>(size));
      if (zip_source_read(target, out.data(), out.size()) != size) out.clear();
    }
    zip_source_close(target);
  } else {
    zip_discard(za);
  }
  zip_source_free(target);
  zip_error_fini(&err);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    const size_t nul = input.find('\0');
    const std::string index = input.substr(0, nul);
    const std::string rest = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    input = Wrap(index, rest.substr(0, rest.size() / 2), rest.substr(rest.size() / 2));
  }
  std::string error;
  float lastProgress = 0.0f;
  auto archive = engine::BundleArchive::OpenMemory(std::move(input), error, [&](float p) {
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
      case engine::AssetKind::AnimationClip: {
        if (auto clip = engine::AnimationClip::Decode(entry.name, bytes, error))
          for (const auto& curve : clip->curves()) (void)engine::AnimationClip::Evaluate(curve, clip->length() / 2);
        break;
      }
      case engine::AssetKind::Texture: (void)engine::Texture2D::Decode(entry.name, bytes, error); break;
      case engine::AssetKind::Manifest: {
        if (auto m = engine::AssetBundleManifest::Decode(bytes, error))
          for (const auto& name : m->GetAllAssetBundles()) (void)m->GetAllDependencies(name);
        break;
      }
    }
  }
  (void)archive->Find("ASSET");
  return 0;
}

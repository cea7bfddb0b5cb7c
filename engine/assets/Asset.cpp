/*
 * Maps asset kinds to their index spellings through one table, read in both directions, and
 * supplies the handle methods that work on the shared slot.
 */
#include "engine/assets/Asset.h"

namespace engine {
namespace {

struct KindName {
  AssetKind kind;
  std::string_view name;
};
constexpr KindName kKindNames[] = {
    {AssetKind::Template, "template"},       {AssetKind::Text, "text"},       {AssetKind::AudioClip, "audio"},
    {AssetKind::AnimationClip, "animation"}, {AssetKind::Texture, "texture"}, {AssetKind::Scene, "scene"},
    {AssetKind::Manifest, "manifest"},
};

}  // namespace

std::string_view AssetKindName(AssetKind kind) {
  for (const auto& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "unknown";
}

bool ParseAssetKind(std::string_view text, AssetKind& kind) {
  for (const auto& k : kKindNames) {
    if (k.name == text) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

const std::string& Asset::name() const {
  static const std::string kEmpty;
  return slot_ ? slot_->name : kEmpty;
}

std::shared_ptr<Asset> Asset::SharedHandle() const {
  if (!*this) return nullptr;
  // The slot keeps this handle only weakly: the handle itself owns the slot, so a strong reference
  // would be a cycle that never frees.
  if (auto handle = slot_->shared.lock()) return handle;
  auto handle = std::make_shared<Asset>(*this);
  slot_->shared = handle;
  return handle;
}

}  // namespace engine

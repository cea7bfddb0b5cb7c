// A handle to an asset taken out of a bundle (or made from a built-in resource): an object
// template, a text, an audio clip, an animation clip, a texture or a bundle manifest.
//
// Handles to the same loaded asset share one slot. When its bundle is closed with its loaded
// objects dropped, the slot is emptied and every handle reads as absent, the way a destroyed
// engine object does. Code that took the object out with As<T>() keeps its own reference.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class ObjectTemplate;
class TextAsset;
class AudioClip;
class AnimationClip;
class Texture2D;
class AssetBundleManifest;

// What a bundle's index says an asset is. Scenes are listed in the index but are opened with the
// scene loader, never handed out as assets.
enum class AssetKind { Template, Text, AudioClip, AnimationClip, Texture, Scene, Manifest };

// The index spelling of a kind ("template", "text", "audio", "animation", "texture", "scene",
// "manifest") and back; false when the text names no kind.
std::string_view AssetKindName(AssetKind kind);
bool ParseAssetKind(std::string_view text, AssetKind& kind);

template <class T>
struct AssetKindOf;
template <>
struct AssetKindOf<ObjectTemplate> {
  static constexpr AssetKind value = AssetKind::Template;
};
template <>
struct AssetKindOf<TextAsset> {
  static constexpr AssetKind value = AssetKind::Text;
};
template <>
struct AssetKindOf<AudioClip> {
  static constexpr AssetKind value = AssetKind::AudioClip;
};
template <>
struct AssetKindOf<AnimationClip> {
  static constexpr AssetKind value = AssetKind::AnimationClip;
};
template <>
struct AssetKindOf<Texture2D> {
  static constexpr AssetKind value = AssetKind::Texture;
};
template <>
struct AssetKindOf<AssetBundleManifest> {
  static constexpr AssetKind value = AssetKind::Manifest;
};

class Asset {
 public:
  Asset() = default;
  Asset(std::nullptr_t) {}

  template <class T>
  static Asset Make(std::string name, std::shared_ptr<T> object) {
    if (!object) return {};
    Asset a;
    a.slot_ = std::make_shared<Slot>(Slot{AssetKindOf<T>::value, std::move(name), std::move(object), {}});
    return a;
  }

  // Null for an empty handle and for a dropped asset.
  explicit operator bool() const { return slot_ && slot_->object; }
  AssetKind kind() const { return slot_ ? slot_->kind : AssetKind::Text; }
  const std::string& name() const;

  // The object when it is of kind T; null otherwise (and for an empty or dropped handle).
  template <class T>
  std::shared_ptr<T> As() const {
    if (!*this || slot_->kind != AssetKindOf<T>::value) return nullptr;
    return std::static_pointer_cast<T>(slot_->object);
  }

  // Identity of the object (null when absent).
  const void* get() const { return *this ? slot_->object.get() : nullptr; }
  friend bool operator==(const Asset& a, const Asset& b) { return a.get() == b.get(); }
  friend bool operator==(const Asset& a, std::nullptr_t) { return !a; }

  // The one shared handle of this loaded asset while anyone holds it (scripts see the same
  // asset as the same value through it); null for an empty or dropped handle.
  std::shared_ptr<Asset> SharedHandle() const;

  // Whether this is the only handle of the asset and nothing else holds its object (nor its
  // shared handle): the asset is then unused.
  bool IsOnlyHolder() const {
    return slot_ && slot_.use_count() == 1 && slot_->shared.expired() &&
           (!slot_->object || slot_->object.use_count() == 1);
  }

  // Empties the slot: every handle to this asset reads as absent from now on.
  void Drop() const {
    if (slot_) slot_->object.reset();
  }

 private:
  struct Slot {
    AssetKind kind;
    std::string name;
    std::shared_ptr<void> object;
    std::weak_ptr<Asset> shared;  // SharedHandle's handle while someone holds it
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace engine

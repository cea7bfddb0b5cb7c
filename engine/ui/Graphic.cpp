/*
 * Works out which canvas a graphic draws on, how opaque it is and whether a screen point hits it,
 * and loads image textures. The canvas, alpha and hit queries walk the parent chain afresh on each
 * call and cache nothing, so reparenting or toggling a component shows at once. Image loading
 * tries the asset bundle first and falls back to the built-in resources.
 */
#include "engine/ui/Graphic.h"

#include <fstream>
#include <sstream>

#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/Texture.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine {

RectTransform& Graphic::rectTransform() const { return gameObject().EnsureRectTransform(); }

Canvas* Graphic::canvas() const {
  for (SceneObject* o = &gameObject(); o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return c;
  return nullptr;
}

// A colour alpha of 0.8 under two groups of 0.5 gives 0.2. If the nearer group ignores its
// parents, its own alpha still counts and the result is 0.4.
float Graphic::EffectiveAlpha() const {
  float alpha = color.a;
  for (SceneObject* o = &gameObject(); o; o = o->parent()) {
    if (auto* cg = o->GetComponent<CanvasGroup>(); cg && cg->enabled()) {
      alpha *= cg->alpha;
      if (cg->ignoreParentGroups) break;
    }
  }
  return alpha;
}

// Does not look at raycastTarget; a caller that cares must test it.
bool Graphic::Raycast(const glm::vec2& screenPoint, Camera* eventCamera) const {
  if (!RectTransformUtility::RectangleContainsScreenPoint(rectTransform(), screenPoint, eventCamera)) return false;
  Canvas* own = canvas();
  Canvas* group = own ? own->sortingGroup() : nullptr;
  for (SceneObject* o = &gameObject(); o; o = o->parent()) {
    for (const auto& c : o->components()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* filter = dynamic_cast<ICanvasRaycastFilter*>(c.get());
          filter && !filter->IsRaycastLocationValid(screenPoint, eventCamera))
        return false;
    }
    // Tested after the filters, so those on the sorting group's own object still count. Without a
    // canvas the walk runs to the root.
    if (group && o == &group->gameObject()) break;
  }
  return true;
}

float Material::GetFloat(const std::string& id) const {
  auto it = floats_.find(id);
  return it == floats_.end() ? 0.0f : it->second;
}

glm::vec4 Material::GetVector(const std::string& id) const {
  auto it = vectors_.find(id);
  return it == vectors_.end() ? glm::vec4(0.0f) : it->second;
}

bool Image::LoadTexture(const std::string& name, AssetBundle* bundle) {
  // Only a missing bundle or name falls back to the resources; a bundle entry of another type
  // fails below.
  if (!bundle || !bundle->Contains(name)) return LoadTextureFromResources(name);
  auto tex = bundle->LoadAsset(name).As<Texture2D>();
  if (!tex) {
    Log::Error("Image {0}: \"{1}\" of bundle {2} is not a texture", gameObject().name(), name, bundle->name());
    return false;
  }
  texture = std::move(tex);
  return true;
}

bool Image::LoadTextureFromResources(const std::string& path) {
  auto file = player().resources().Locate(path, {".png"});
  if (!file) {
    Log::Error("Image {0}: no texture resource \"{1}\"", gameObject().name(), path);
    return false;
  }
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string error;
  auto tex = Texture2D::Decode(path, bytes.str(), error);
  if (!tex) {
    Log::Error("Image {0}: texture \"{1}\" cannot be read: {2}", gameObject().name(), path, error);
    return false;
  }
  // Assigned only after decoding succeeds, so a failed load keeps the previous texture.
  texture = std::move(tex);
  return true;
}

}  // namespace engine

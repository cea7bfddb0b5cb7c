/*
 * Replaces or extends the open scenes with a new one, filled from a JSON document or from roots
 * built beforehand. Both paths unload the old scenes unless additive, create and activate the new
 * scene, and only then add objects.
 */
#include "engine/assets/SceneFile.h"

#include <nlohmann/json.hpp>

#include "engine/app/Log.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/util/Json.h"

namespace engine {

Scene* SceneFile::Load(Player& player, const std::string& name, std::string_view text, bool additive) {
  std::string error;
  auto doc = json::ReadOrdered(text, &error);
  // Checked before anything is unloaded, so a bad document leaves the open scenes as they were.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
    Log::Error("Scene {0} is not a scene file.{1}", name, error.empty() ? std::string() : " " + error);
    return nullptr;
  }
  if (!additive) {
    for (Scene* s : player.scenes())
      if (s != &player.persistentScene()) player.UnloadScene(*s);
  }
  Scene& scene = player.CreateScene(doc.value("name", name));
  Scene* previous = &player.activeScene();
  // Must come before the loop, since a template instantiated without a parent goes to the active
  // scene.
  player.SetActiveScene(scene);
  for (const auto& node : doc["objects"]) {
    ObjectTemplate tpl(node.value("name", std::string("Object")), node);
    // A failed object is logged and the remaining ones still load.
    if (!tpl.Instantiate(nullptr)) Log::Error("Scene {0}: an object could not be created.", name);
  }
  if (additive && previous) player.SetActiveScene(scene);
  return &scene;
}

Scene* SceneFile::Create(Player& player, const std::string& name,
                         const std::vector<std::shared_ptr<SceneObject>>& roots, bool additive) {
  if (!additive) {
    for (Scene* s : player.scenes())
      if (s != &player.persistentScene()) player.UnloadScene(*s);
  }
  Scene& scene = player.CreateScene(name);
  player.SetActiveScene(scene);
  for (const auto& root : roots)
    if (root) scene.AddRoot(root);
  return &scene;
}

}  // namespace engine

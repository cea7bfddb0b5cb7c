// A loaded scene: a named list of root objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class SceneObject;
class Player;

class Scene {
 public:
  Scene(Player& player, std::string name) : player_(player), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  Player& player() const { return player_; }
  bool isLoaded() const { return loaded_; }
  const std::vector<std::shared_ptr<SceneObject>>& rootObjects() const { return roots_; }

  // Makes `object` a root of this scene (taking it from wherever it was).
  void AddRoot(const std::shared_ptr<SceneObject>& object);
  // The first root object with this name.
  SceneObject* FindRoot(const std::string& name) const;

 private:
  friend class SceneObject;
  friend class Player;
  void RemoveRoot(const SceneObject* object);

  Player& player_;
  std::string name_;
  std::vector<std::shared_ptr<SceneObject>> roots_;
  bool loaded_ = true;
};

}  // namespace engine

// Object templates among a player's built-in resources: "UIPrefab/UpdatePanel" is
// Resources/UIPrefab/UpdatePanel.json. Each is parsed once per player and shared.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace engine {

class ObjectTemplate;
class Player;

class BuiltInTemplates {
 public:
  // The template at `path`; null when there is no such .json resource or it does not parse.
  static std::shared_ptr<ObjectTemplate> Load(Player& player, const std::string& path);

 private:
  std::map<std::string, std::shared_ptr<ObjectTemplate>> templates_;
};

}  // namespace engine

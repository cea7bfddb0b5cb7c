/*
 * Looks a template up in the player's own cache and, on a miss, reads and parses its JSON
 * resource. Only successes are cached, so a failed path is tried again on the next call.
 */
#include "engine/assets/BuiltInTemplates.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/app/Resources.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"

namespace engine {

std::shared_ptr<ObjectTemplate> BuiltInTemplates::Load(Player& player, const std::string& path) {
  auto& cache = player.state().Get<BuiltInTemplates>().templates_;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  auto file = player.resources().Locate(path, {".json"});
  if (!file || file->extension() != ".json") return nullptr;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  // The last path component becomes the template's name: "UIPrefab/UpdatePanel" gives
  // "UpdatePanel".
  auto tpl = ObjectTemplate::Parse(std::filesystem::path(path).filename().string(), text.str());
  if (tpl) cache[path] = tpl;
  return tpl;
}

}  // namespace engine

#include "host/player/NativeAnswers.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "engine/native/NativeBridge.h"
#include "engine/util/Json.h"

namespace host {

bool LoadNativeAnswers(engine::Player& player, const std::string& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  const auto doc = engine::json::Read(text.str(), &why);
  if (doc.is_discarded() || !doc.is_object()) {
    error = file + " is not a JSON object of activity methods" + (why.empty() ? std::string() : ": " + why);
    return false;
  }
  std::vector<std::pair<std::string, std::vector<engine::native::NativeAnswer>>> rules;
  for (const auto& [method, answers] : doc.items()) {
    if (!answers.is_array()) {
      error = file + ": the answers of " + method + " are not a list";
      return false;
    }
    std::vector<engine::native::NativeAnswer> list;
    for (const auto& a : answers) {
      const auto op = a.is_object() ? a.find("operation") : a.end();
      if (!a.is_object() || op == a.end() || !op->is_string() || op->get<std::string>().empty()) {
        error = file + ": an answer of " + method + " has no operation";
        return false;
      }
      engine::native::NativeAnswer answer;
      answer.method = op->get<std::string>();
      const auto arg = a.find("argument");
      const auto delay = a.find("delay");
      const auto object = a.find("object");
      if ((arg != a.end() && !arg->is_string()) || (object != a.end() && !object->is_string()) ||
          (delay != a.end() && (!delay->is_number_integer() || delay->get<int64_t>() < 0 ||
                                delay->get<int64_t>() > 1000000))) {
        error = file + ": an answer of " + method +
                " needs a text argument, a text object and a delay of 0 to 1000000 frames";
        return false;
      }
      answer.argument = arg != a.end() ? arg->get<std::string>() : std::string();
      answer.delayFrames = delay != a.end() ? static_cast<int>(delay->get<int64_t>()) : 0;
      answer.object = object != a.end() ? object->get<std::string>() : std::string("SDKMgr");
      list.push_back(std::move(answer));
    }
    rules.emplace_back(method, std::move(list));
  }
  auto& bridge = engine::native::NativeBridge::Of(player);
  for (auto& [method, list] : rules) bridge.AnswerOn(method, std::move(list));
  return true;
}

}  // namespace host

// quillmere-content lua-api -o FILE [--luacheckrc RC]: the annotation file of every class, function,
// enumeration and event that scripts reach, for the Lua language server (completion and type checks
// in the scripts' editor), and optionally a luacheck configuration of the same surface. Both are
// written from the client's own bindings, bound into a fresh environment.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bindings/Bindings.h"
#include "engine/lua/Annotations.h"
#include "engine/lua/LuaEnv.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

// Written beside its place and renamed into it: an editor never reads half a file.
bool WriteWhole(const std::string& file, const std::string& text) {
  const std::filesystem::path target(file);
  const std::filesystem::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      std::cerr << "quillmere-content lua-api: cannot write " << file << "\n";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    std::cerr << "quillmere-content lua-api: cannot write " << file << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace

CommandRun AddLuaApiCommand(CLI::App& app) {
  auto output = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "lua-api", "Write the annotation file of the client's Lua surface for the Lua language server");
  cmd->add_option("-o,--output", *output, "The file to write (- for standard output)")->required();
  auto luacheck = std::make_shared<std::string>();
  cmd->add_option("--luacheckrc", *luacheck,
                  "Also write a luacheck configuration of the same surface (globals and their fields) to this file");
  return [output, luacheck]() {
    std::ostringstream text, config;
    try {
      engine::lua::LuaEnv env;
      BindAll(env);
      engine::lua::WriteAnnotations(env, text);
      if (!luacheck->empty()) engine::lua::WriteLuacheckConfig(env, config);
    } catch (const std::exception& e) {
      std::cerr << "quillmere-content lua-api: " << e.what() << "\n";
      return 1;
    }
    if (!luacheck->empty() && !WriteWhole(*luacheck, config.str())) return 1;
    if (*output == "-") {
      std::cout << text.str();
      return 0;
    }
    return WriteWhole(*output, text.str()) ? 0 : 1;
  };
}

}  // namespace host::content

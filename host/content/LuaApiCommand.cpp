// quillmere-content lua-api -o FILE: the annotation file of every class, function, enumeration and
// event that scripts reach, for the Lua language server (completion and type checks in the
// scripts' editor). It is written from the client's own bindings, bound into a fresh environment.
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

CommandRun AddLuaApiCommand(CLI::App& app) {
  auto output = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "lua-api", "Write the annotation file of the client's Lua surface for the Lua language server");
  cmd->add_option("-o,--output", *output, "The file to write (- for standard output)")->required();
  return [output]() {
    std::ostringstream text;
    try {
      engine::lua::LuaEnv env;
      BindAll(env);
      engine::lua::WriteAnnotations(env, text);
    } catch (const std::exception& e) {
      std::cerr << "quillmere-content lua-api: " << e.what() << "\n";
      return 1;
    }
    if (*output == "-") {
      std::cout << text.str();
      return 0;
    }
    // Written beside its place and renamed into it: an editor never reads half a file.
    const std::filesystem::path target(*output);
    const std::filesystem::path temp = target.string() + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text.str();
      out.close();
      if (!out) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        std::cerr << "quillmere-content lua-api: cannot write " << *output << "\n";
        return 1;
      }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      std::cerr << "quillmere-content lua-api: cannot write " << *output << ": " << ec.message() << "\n";
      return 1;
    }
    return 0;
  };
}

}  // namespace host::content

// quillmere-content encrypt-lua: enciphers scripts with XXTEA and the build's text key, the way
// the server publishes them (the client deciphers local scripts when the build says so). SRC is a
// file (written to DST) or a folder (every .lua file below it, written to the same place below
// DST).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "engine/util/Xxtea.h"
#include "host/content/Commands.h"
#include "host/content/ServedFiles.h"

namespace host::content {
namespace {

namespace fs = std::filesystem;

// Enciphers one script, or every script below a folder, with the build's text key. The subcommand
// binds its arguments to a shared options object, and the runner it returns hands them to Run
// after parsing. Run picks file or folder mode and calls EncryptFile for each script; the first
// failure ends the run with exit code 1, and files already written stay.
struct EncryptLuaOptions {
  bool keyFromBuild = false;
  std::string src;
  std::string dst;
};

int Fail(const std::string& message) {
  std::cerr << "quillmere-content encrypt-lua: " << message << "\n";
  return 1;
}

bool EncryptFile(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string cipher = engine::XxteaEncrypt(ss.str(), BuildSettings::kTextKey);
  std::error_code ec;
  if (to.has_parent_path()) MakeServedFolders(to.parent_path(), ec);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(cipher.data(), static_cast<std::streamsize>(cipher.size()));
  out.close();
  if (!out) return false;
  MakeServed(to, ec);  // the package ships it
  return !ec;
}

int Run(const EncryptLuaOptions& o) {
  if (!o.keyFromBuild) return Fail("give --key-from-build (the only key source: the build's text key)");
  std::error_code ec;
  if (fs::is_regular_file(o.src, ec)) {
    if (!EncryptFile(o.src, o.dst)) return Fail("cannot encipher " + o.src + " into " + o.dst);
    return 0;
  }
  if (!fs::is_directory(o.src, ec)) return Fail(o.src + " is neither a file nor a folder");
  const fs::path root(o.src);
  // The list is complete before anything is written, so output placed below SRC is not picked up
  // by the walk.
  std::vector<fs::path> scripts;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && it->path().extension() == ".lua") scripts.push_back(it->path());
  // Directory order is unspecified; sorting fixes which script is reached first when one fails.
  std::sort(scripts.begin(), scripts.end());
  for (const auto& file : scripts) {
    // With SRC "src" and DST "out", "src/ui/a.lua" goes to "out/ui/a.lua".
    const fs::path to = fs::path(o.dst) / file.lexically_relative(root);
    if (!EncryptFile(file, to)) return Fail("cannot encipher " + file.string() + " into " + to.string());
  }
  std::cout << "enciphered " << scripts.size() << " scripts into " << o.dst << "\n";
  return 0;
}

}  // namespace

CommandRun AddEncryptLuaCommand(CLI::App& app) {
  auto o = std::make_shared<EncryptLuaOptions>();
  CLI::App* cmd = app.add_subcommand("encrypt-lua", "Encipher Lua scripts (XXTEA) with the build's text key");
  cmd->add_flag("--key-from-build", o->keyFromBuild, "Use the text key the client was built with (QM_TEXT_KEY)");
  cmd->add_option("SRC", o->src, "A script, or a folder of scripts (*.lua, recursively)")->required();
  cmd->add_option("DST", o->dst, "The enciphered script, or the folder to write them into")->required();
  return [o]() { return Run(*o); };
}

}  // namespace host::content

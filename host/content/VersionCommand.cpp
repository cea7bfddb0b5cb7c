// quillmere-content version: writes the version file that describes every file below a content
// folder, the way the server publishes it.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/Utility.h"
#include "host/content/Commands.h"
#include "host/content/ServedFiles.h"

namespace host::content {
namespace {

struct VersionOptions {
  std::string root;
  std::string url;
  std::string version;
  std::string appVersion;
  std::string appId;
  std::string output;
  std::string signingKey;  // with --sign: also write the signature beside the output
};

// The entry type tag: the file's last extension ("ab", "lua", "xml"), or "file".
std::string TypeOf(const std::filesystem::path& file) {
  // "a.tar.gz" gives "gz"; ".hidden" has no extension and "name." has only the dot, so both give
  // "file".
  std::string ext = file.extension().string();
  if (ext.size() > 1) return ext.substr(1);
  return "file";
}

int Run(const VersionOptions& o) {
  namespace fs = std::filesystem;
  using AssetsManager::AssetsUpdate::Manifests::AssetItem;
  using AssetsManager::AssetsUpdate::Manifests::Manifest;
  std::error_code ec;
  if (!fs::is_directory(o.root, ec)) {
    std::cerr << "quillmere-content: " << o.root << " is not a folder\n";
    return 2;
  }
  const fs::path root = fs::canonical(o.root);
  const fs::path outFile = fs::weakly_canonical(o.output);

  // module name -> files, both in name order so the output is reproducible.
  std::map<std::string, std::vector<fs::path>> modules;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path rel = it->path().lexically_relative(root);
    if (it->path() == outFile) continue;
    auto first = rel.begin();
    if (std::next(first) == rel.end()) {
      std::cerr << "quillmere-content: skipping " << rel.generic_string() << " (not inside a module folder)\n";
      continue;
    }
    modules[first->string()].push_back(rel);
  }

  auto manifest = Manifest::Create();
  pugi::xml_node asset = manifest->_data.append_child("asset");
  asset.append_attribute("version").set_value(o.version.c_str());
  asset.append_attribute("appVersion").set_value(o.appVersion.c_str());
  asset.append_attribute("appId").set_value(o.appId.c_str());
  // The main module first, then the others by name.
  std::vector<std::string> order;
  if (modules.count(Manifest::MainModuleName)) order.push_back(Manifest::MainModuleName);
  for (const auto& [name, files] : modules)
    if (name != Manifest::MainModuleName) order.push_back(name);
  for (const std::string& name : order) {
    auto& files = modules[name];
    std::sort(files.begin(), files.end());
    manifest->AppendModule(name, true, true, "");
    for (const auto& rel : files) {
      int64_t size = 0;
      std::string md5;
      if (!AssetsManager::Utility::GetFileInfo((root / rel).string(), size, md5)) {
        std::cerr << "quillmere-content: cannot read " << rel.generic_string() << "\n";
        return 1;
      }
      auto item = std::make_shared<AssetItem>(rel.generic_string(), size, md5, o.url, TypeOf(rel));
      // The SHA-256 too: a signed file's entries must not rest on MD5 alone.
      const auto sha256 = AssetsManager::AssetsUpdate::Sha256OfFile((root / rel).string());
      if (!sha256) {
        std::cerr << "quillmere-content: cannot read " << rel.generic_string() << "\n";
        return 1;
      }
      item->sha256 = *sha256;
      manifest->AddItem(name, item);
    }
  }
  // Plain version files carry no plan actions.
  for (pugi::xml_node module : asset.children())
    for (pugi::xml_node item : module.children()) item.remove_attribute("action");
  try {
    manifest->Save(o.output);
    std::error_code ec;
    MakeServed(o.output, ec);  // the server publishes it, the package ships it
    if (ec) throw std::runtime_error("cannot make " + o.output + " readable: " + ec.message());
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content: " << e.what() << "\n";
    return 1;
  }
  return o.signingKey.empty() ? 0 : SignVersionFile(o.signingKey, o.output);
}

}  // namespace

CommandRun AddVersionCommand(CLI::App& app) {
  auto o = std::make_shared<VersionOptions>();
  CLI::App* cmd = app.add_subcommand(
      "version", "Write a version file for every file below --root: one module per top-level folder");
  cmd->add_option("--root", o->root, "Content folder (laid out as the local root: main/..., other modules)")->required();
  cmd->add_option("--url", o->url, "Base URL the files are downloaded from (the item's url)")->required();
  cmd->add_option("--version", o->version, "Content version, dotted numbers")->required();
  cmd->add_option("--app-version", o->appVersion, "App version the content belongs to")->required();
  cmd->add_option("--app-id", o->appId, "App id")->required();
  cmd->add_option("-o,--output", o->output, "Version file to write")->required();
  cmd->add_option("--sign", o->signingKey, "Private key (from keygen): also write the signature, OUTPUT.sig");
  return [o]() { return Run(*o); };
}

}  // namespace host::content

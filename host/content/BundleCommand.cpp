// quillmere-content bundle: builds a platform's bundles from a JSON description.
//
//   { "bundles": [
//       { "name": "ui/uiprefab/updatepanel.ab",
//         "assets": [ "ui/UpdatePanel.json",
//                     { "file": "ui/open.anim", "name": "open", "kind": "animation" } ],
//         "dependencies": [ "ui/uicommon.ab" ] } ] }
//
// Asset files are relative to the description's folder. An asset's name defaults to its file name
// without the last extension; its kind to what the extension says (.json template, .anim
// animation, .scene scene, .wav/.ogg audio, .png texture, .txt/.bytes/.lua/.xml/.csv text).
// "dependencies" lists direct dependencies; the full list (every bundle reachable, nearest first,
// each once, never the bundle itself) goes into the platform's manifest bundle, written as
// DIR/<platform> unscrambled. Every other bundle is written as DIR/<name> with its first byte
// scrambled by the build key.
//
// Every input is checked before anything is written: each asset must be a readable file whose
// content its kind can load (templates and scenes JSON objects, animations, audio clips and PNG
// textures as the player decodes them). Each output file is written under a temporary name and
// renamed into place, so a failed build leaves no partial file behind.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AssetsManager/AssetBundles/AssetEncrypt.h"
#include "AssetsManager/Utility.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleArchive.h"
#include "engine/assets/BundleWriter.h"
#include "host/content/ServedFiles.h"
#include "engine/assets/Texture.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct BundleOptions {
  std::string description;
  std::string out;
  std::string platform;
};

struct AssetSource {
  fs::path file;
  std::string name;
  engine::AssetKind kind;
};

struct BundleSource {
  std::string name;
  std::vector<AssetSource> assets;
  std::vector<std::string> direct;
  std::vector<std::string> all;
};

int Fail(const std::string& message) {
  std::cerr << "quillmere-content bundle: " << message << "\n";
  return 1;
}

bool KindFromExtension(const fs::path& file, engine::AssetKind& kind) {
  static const std::map<std::string, engine::AssetKind> kinds = {
      {".json", engine::AssetKind::Template}, {".anim", engine::AssetKind::AnimationClip},
      {".scene", engine::AssetKind::Scene},   {".wav", engine::AssetKind::AudioClip},
      {".ogg", engine::AssetKind::AudioClip}, {".png", engine::AssetKind::Texture},
      {".txt", engine::AssetKind::Text},      {".bytes", engine::AssetKind::Text},
      {".lua", engine::AssetKind::Text},      {".xml", engine::AssetKind::Text},
      {".csv", engine::AssetKind::Text},
  };
  auto it = kinds.find(file.extension().string());
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

// The asset file's bytes; false with the reason in `error` (a folder, missing, unreadable).
bool ReadAsset(const fs::path& file, std::string& out, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (!fs::exists(st)) {
    error = "cannot read " + file.string() + ": no such file";
    return false;
  }
  if (fs::is_directory(st)) {
    error = "cannot read " + file.string() + ": it is a folder, not a file";
    return false;
  }
  if (!fs::is_regular_file(st)) {
    error = "cannot read " + file.string() + ": not a regular file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  if (!in || in.bad()) {
    error = "cannot read " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  out = ss.str();
  return true;
}

// Whether the player can load `bytes` as an asset of `kind`; false with the reason in `error`.
bool CheckContent(engine::AssetKind kind, const std::string& bytes, std::string& error) {
  switch (kind) {
    case engine::AssetKind::Template:
    case engine::AssetKind::Scene: {
      const auto doc = engine::ParseBoundedJson(bytes);
      if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object (of bounded depth)";
        return false;
      }
      return true;
    }
    case engine::AssetKind::AnimationClip: return engine::AnimationClip::Decode("check", bytes, error) != nullptr;
    case engine::AssetKind::AudioClip: return engine::AudioClip::Decode("check", bytes, error) != nullptr;
    case engine::AssetKind::Texture: return engine::Texture2D::Decode("check", bytes, error) != nullptr;
    case engine::AssetKind::Text:
    case engine::AssetKind::Manifest: return true;
  }
  return true;
}

// Writes `bytes` to `file` under a temporary name in the same folder, then renames it into place:
// the file is either complete or untouched.
bool WriteAtomically(const fs::path& file, const std::string& bytes, std::string& error) {
  std::error_code ec;
  MakeServedFolders(file.parent_path(), ec);
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) MakeServed(temporary, ec);
    if (!out || ec) {
      error = "cannot write " + file.string() + ": " + std::strerror(errno);
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    error = "cannot write " + file.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

// Reads the description; false with the reason in `error`.
bool ReadSpec(const fs::path& specFile, const std::string& platform, std::vector<BundleSource>& bundles,
              std::string& error) {
  std::string text;
  if (!ReadAsset(specFile, text, error)) return false;
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array()) {
    error = specFile.string() + " does not list its bundles (\"bundles\": [...])";
    return false;
  }
  const fs::path base = specFile.parent_path();
  std::set<std::string> names;
  for (const Json& b : doc["bundles"]) {
    if (!b.is_object() || !b.contains("name") || !b["name"].is_string()) {
      error = "a bundle has no name";
      return false;
    }
    BundleSource bundle;
    bundle.name = b["name"].get<std::string>();
    // The name becomes a path below the output folder and below the player's content folders.
    if (!AssetsManager::Utility::IsSafeRelativePath(bundle.name) || bundle.name == platform) {
      error = "bundle name " + bundle.name + " is not a relative path (or it is the manifest's name)";
      return false;
    }
    if (!names.insert(bundle.name).second) {
      error = "bundle " + bundle.name + " is described twice";
      return false;
    }
    if (auto a = b.find("assets"); a != b.end()) {
      if (!a->is_array()) {
        error = bundle.name + ": \"assets\" is not a list";
        return false;
      }
      for (const Json& item : *a) {
        AssetSource asset;
        const Json* kindText = nullptr;
        if (item.is_string()) {
          asset.file = item.get<std::string>();
        } else if (item.is_object() && item.contains("file") && item["file"].is_string()) {
          asset.file = item["file"].get<std::string>();
          if (auto n = item.find("name"); n != item.end() && n->is_string()) asset.name = n->get<std::string>();
          if (auto k = item.find("kind"); k != item.end()) kindText = &*k;
        } else {
          error = bundle.name + ": an asset is neither a file name nor {\"file\": ...}";
          return false;
        }
        if (asset.name.empty()) asset.name = asset.file.stem().string();
        if (kindText) {
          if (!kindText->is_string() || !engine::ParseAssetKind(kindText->get<std::string>(), asset.kind)) {
            error = bundle.name + ": asset " + asset.name + " has an unknown kind";
            return false;
          }
        } else if (!KindFromExtension(asset.file, asset.kind)) {
          error = bundle.name + ": cannot tell the kind of " + asset.file.string() + " (give \"kind\")";
          return false;
        }
        asset.file = base / asset.file;
        bundle.assets.push_back(std::move(asset));
      }
    }
    if (auto d = b.find("dependencies"); d != b.end()) {
      if (!d->is_array()) {
        error = bundle.name + ": \"dependencies\" is not a list";
        return false;
      }
      for (const Json& dep : *d) {
        if (!dep.is_string()) {
          error = bundle.name + ": a dependency is not a name";
          return false;
        }
        bundle.direct.push_back(dep.get<std::string>());
      }
    }
    bundles.push_back(std::move(bundle));
  }
  // Dependencies must be bundles of this build.
  for (const auto& bundle : bundles)
    for (const auto& dep : bundle.direct)
      if (!names.count(dep)) {
        error = bundle.name + " depends on " + dep + ", which is not described";
        return false;
      }
  return true;
}

// Every bundle reachable through direct dependencies, nearest first, each once, not the bundle
// itself (cycles end where they return).
void ComputeFullLists(std::vector<BundleSource>& bundles) {
  std::map<std::string, const BundleSource*> byName;
  for (const auto& b : bundles) byName[b.name] = &b;
  for (auto& b : bundles) {
    std::set<std::string> seen{b.name};
    std::vector<std::string> queue = b.direct;
    for (size_t i = 0; i < queue.size(); ++i) {
      const std::string dep = queue[i];
      if (!seen.insert(dep).second) continue;
      b.all.push_back(dep);
      for (const auto& next : byName[dep]->direct) queue.push_back(next);
    }
  }
}

int Run(const BundleOptions& o) {
  if (!AssetsManager::Utility::IsPlainFolderName(o.platform)) return Fail("the platform name must be a plain folder name");
  std::vector<BundleSource> bundles;
  std::string error;
  if (!ReadSpec(o.description, o.platform, bundles, error)) return Fail(error);
  ComputeFullLists(bundles);
  const fs::path out(o.out);

  // Every archive is built (and every input checked) before the first file is written.
  struct Output {
    fs::path file;
    std::string bytes;
    std::string line;
  };
  std::vector<Output> outputs;
  Json manifest;
  manifest["bundles"] = Json::array();
  for (const auto& bundle : bundles) {
    engine::BundleWriter writer(bundle.name);
    for (const auto& asset : bundle.assets) {
      std::string bytes;
      if (!ReadAsset(asset.file, bytes, error)) return Fail(bundle.name + ": " + error);
      if (!CheckContent(asset.kind, bytes, error))
        return Fail(bundle.name + ": " + asset.file.string() + " cannot be loaded as " +
                    std::string(engine::AssetKindName(asset.kind)) + ": " + error);
      if (!writer.Add(asset.name, asset.kind, std::move(bytes), error, asset.name + asset.file.extension().string()))
        return Fail(bundle.name + ": " + error);
    }
    std::string archive;
    if (!writer.Build(archive, error)) return Fail(bundle.name + ": " + error);
    AssetsManager::AssetBundles::AssetEncrypt::Encrypt(archive);
    manifest["bundles"].push_back({{"name", bundle.name}, {"direct", bundle.direct}, {"dependencies", bundle.all}});
    std::string line = bundle.name + ": " + std::to_string(bundle.assets.size()) + " assets, " +
                       std::to_string(archive.size()) + " bytes";
    if (!bundle.all.empty()) {
      line += ", depends on";
      for (const auto& d : bundle.all) line += " " + d;
    }
    outputs.push_back({out / bundle.name, std::move(archive), std::move(line)});
  }
  engine::BundleWriter writer(o.platform);
  if (!writer.Add(engine::AssetBundleManifest::kAssetName, engine::AssetKind::Manifest, manifest.dump(2) + "\n", error))
    return Fail(error);
  std::string archive;
  if (!writer.Build(archive, error)) return Fail(error);
  outputs.push_back({out / o.platform, std::move(archive), o.platform + ": manifest of " + std::to_string(bundles.size()) + " bundles"});

  for (const auto& output : outputs) {
    if (!WriteAtomically(output.file, output.bytes, error)) return Fail(error);
    std::cout << output.line << "\n";
  }
  return 0;
}

}  // namespace

CommandRun AddBundleCommand(CLI::App& app) {
  auto o = std::make_shared<BundleOptions>();
  CLI::App* cmd = app.add_subcommand("bundle", "Build a platform's bundles and its manifest bundle from a JSON description");
  cmd->add_option("--contents", o->description, "The description: bundles with their asset files and direct dependencies")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->add_option("--out", o->out, "Output folder (the platform folder: bundles below it, the manifest in it)")->required();
  cmd->add_option("--platform", o->platform, "Platform folder name, also the manifest bundle's name (Android, iOS, ...)")
      ->required();
  return [o]() { return Run(*o); };
}

}  // namespace host::content

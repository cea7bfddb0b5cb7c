// AssetsManager.Utility: the local root, platform folder names, URIs, file facts.
#include <istream>
#include <optional>
#include <string>

#include "AssetsManager/Utility.h"
#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"

namespace bindings {

namespace {

std::optional<std::string> NilIfEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void BindPaths(engine::lua::LuaEnv& env) {
  using AssetsManager::Utility;
  env.Class<Utility>("AssetsManager.Utility")
      .Doc("Content paths and URIs by platform")
      .StaticProperty("AssetBundlesOutputPath", [] { return std::string(Utility::AssetBundlesOutputPath); })
      // A platform without a folder name is nil to scripts (the client's empty text is its null).
      .Static("GetPlatformName", [] { return NilIfEmpty(Utility::GetPlatformName()); })
      .Static("GetPlatformForAssetBundles",
              [](engine::RuntimePlatform platform) { return NilIfEmpty(Utility::GetPlatformForAssetBundles(platform)); }, {"platform"})
      .Static("GetLocalRootPath", &Utility::GetLocalRootPath)
      .Static("GetLocalLuaFilePath", &Utility::GetLocalLuaFilePath)
      .Static("GetAssetsPath", &Utility::GetAssetsPath)
      .Static("ConvertPathToWWWURI", &Utility::ConvertPathToWWWURI, {"path"})
      .Static("GetStreamingAssetsURI", &Utility::GetStreamingAssetsURI, {"fileName"})
      .Static("PurePathAndFile", &Utility::PurePathAndFile, {"path"})
      // The file's size and MD5, or false, 0, "" when there is no file.
      .Static("GetFileInfo", [](const std::string& path) {
        int64_t size = 0;
        std::string md5;
        const bool found = Utility::GetFileInfo(path, size, md5);
        return std::make_tuple(found, size, md5);
      }, {"path"})
      .Static("IsSafeRelativePath", [](const std::string& p) { return Utility::IsSafeRelativePath(p); }, {"p"})
      .Static("Combine", [](const std::string& a, const std::string& b) { return Utility::Combine(a, b); }, {"a", "b"});
}

}  // namespace bindings

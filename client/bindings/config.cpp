// SysCfg (every member static and writable, as the client declares them) and SystemLanguage. The
// maps are the client's own tables to scripts: SysCfg.i18N.Tips[lang] = "..." changes the text
// the client shows, and assigning a whole table replaces the map.
#include <utility>

#include "SysCfg.h"
#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"

namespace bindings {

namespace {

// Makes a Lua view that points at the map it is given and does not copy it. The map has to outlive
// each view made from it, which the static maps of SysCfg do while scripts run.
template <class M>
engine::lua::LiveMap<M> Live(M& map) {
  // The address is that of the caller's map because the parameter is a reference. Taken by value,
  // the view would point at a local that ends with this call.
  return engine::lua::LiveMap<M>::Of(&map);
}

}  // namespace

// Plain values are bound as static fields. The three maps get a getter and setter pair, because
// reading them must give a live view while assigning must accept a whole Lua table.
void BindConfig(engine::lua::LuaEnv& env) {
  using engine::SystemLanguage;
  env.Enum<SystemLanguage>("SystemLanguage", {{"Arabic", SystemLanguage::Arabic},
                                              {"Belarusian", SystemLanguage::Belarusian},
                                              {"Chinese", SystemLanguage::Chinese},
                                              {"English", SystemLanguage::English},
                                              {"Japanese", SystemLanguage::Japanese},
                                              {"Korean", SystemLanguage::Korean},
                                              {"ChineseSimplified", SystemLanguage::ChineseSimplified},
                                              {"ChineseTraditional", SystemLanguage::ChineseTraditional}});
  // Each map setter takes its argument by value and moves it into the same static object. The
  // address stays as it was, so a view of the top-level map that a script took before the
  // assignment shows the new entries afterwards. The decltype parameters follow the declarations
  // in SysCfg, so changing a map's type there needs no edit here. GetValueByKey returns its result
  // by value from the lambda.
  env.Class<SysCfg>("SysCfg")
      .Doc("The client's static configuration: app identity, servers, ciphers, languages, update texts")
      .StaticField("appId", &SysCfg::appId)
      .StaticField("gameName", &SysCfg::gameName)
      .StaticField("appVersion", &SysCfg::appVersion)
      .StaticField("versionFileUrl", &SysCfg::versionFileUrl)
      .StaticField("resUrl", &SysCfg::resUrl)
      .StaticField("IosUpdateContentUrl", &SysCfg::IosUpdateContentUrl)
      .StaticField("AndroidUpdateContentUrl", &SysCfg::AndroidUpdateContentUrl)
      .StaticField("WindowsUpdateContentUrl", &SysCfg::WindowsUpdateContentUrl)
      .StaticField("serverUrl", &SysCfg::serverUrl)
      .StaticField("key", &SysCfg::key)
      .StaticField("isEncrypt", &SysCfg::isEncrypt)
      .StaticField("timeOut", &SysCfg::timeOut)
      .StaticField("isGuide", &SysCfg::isGuide)
      .StaticProperty("luaLangToCSharpLang", [] { return Live(SysCfg::luaLangToCSharpLang); },
                      [](decltype(SysCfg::luaLangToCSharpLang) v) { SysCfg::luaLangToCSharpLang = std::move(v); })
      .StaticProperty("csharpLangToLuaLang", [] { return Live(SysCfg::csharpLangToLuaLang); },
                      [](decltype(SysCfg::csharpLangToLuaLang) v) { SysCfg::csharpLangToLuaLang = std::move(v); })
      .StaticField("defaultLang", &SysCfg::defaultLang)
      .StaticProperty("i18N", [] { return Live(SysCfg::i18N); },
                      [](decltype(SysCfg::i18N) v) { SysCfg::i18N = std::move(v); })
      .Static("GetCurrentLanguage", &SysCfg::GetCurrentLanguage)
      .Static("GetValueByKey", [](const std::string& key) { return SysCfg::GetValueByKey(key); }, {"key"});
}

}  // namespace bindings

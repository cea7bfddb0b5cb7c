// SysCfg (every member static and writable, as the client declares them) and SystemLanguage.
#include "SysCfg.h"
#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"

namespace bindings {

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
  env.Class<SysCfg>("SysCfg")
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
      .StaticField("luaLangToCSharpLang", &SysCfg::luaLangToCSharpLang)
      .StaticField("csharpLangToLuaLang", &SysCfg::csharpLangToLuaLang)
      .StaticField("defaultLang", &SysCfg::defaultLang)
      .StaticField("i18N", &SysCfg::i18N)
      .Static("GetCurrentLanguage", &SysCfg::GetCurrentLanguage)
      .Static("GetValueByKey", [](const std::string& textKey) { return SysCfg::GetValueByKey(textKey); });
}

}  // namespace bindings

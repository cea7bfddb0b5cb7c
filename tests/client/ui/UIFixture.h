// Shared set-up of the UI manager tests: a copy of the demo package (its bundles hold the panel
// animations and the demo's bundle panel) that tests add built-in panels to, the start-up's
// services (assets facade with the bundle manager ready, UI manager), and panels whose scripts
// record every notification as "Name:Event:args".
#pragma once

#include <filesystem>
#include <string>

#include "AssetsManager/AssetsMgr.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "tests/client/lua/LuaFixture.h"
#include "ui/UIMgr.h"

namespace tests {

// A private copy of the built demo package.
struct CopiedDemoPackage {
  CopiedDemoPackage() {
    std::filesystem::copy(DemoPackageDir(), dir.path() / "package", std::filesystem::copy_options::recursive);
  }
  std::filesystem::path package() const { return dir.path() / "package"; }
  TempDir dir;
};

class UIFixture : protected CopiedDemoPackage, protected LuaFixture {
 public:
  UIFixture() : LuaFixture(TestPlayerOptions{"Android", package(), {}}) {
    StartRecording();
    main = engine::SceneObject::Create("Main");
    assets = main->AddComponent<AssetsManager::AssetsMgr>();
    assets->Startup(false);
    ui = main->AddComponent<UIMgr>();
  }

  // A built-in panel "UIPrefab/<name>" whose controller runs the script `body` (empty: the
  // recording script). `extra` adds JSON members to the root (children, say).
  void WritePanel(const std::string& name, const std::string& body = {}, const std::string& extra = {}) {
    const std::string module = "panels." + name;
    WriteBuiltin(module, body.empty() ? RecordingScript(name) : body);
    WriteFile(tp.packageDir() / "Resources" / "UIPrefab" / (name + ".json"),
              R"({"name": ")" + name + R"(", "layer": 5, "rect": {},
                  "components": [{"type": "LuaUIBase", "fields": {"luaFile": ")" + module + R"("}}])" +
                  (extra.empty() ? "" : ", " + extra) + "}");
  }
  static std::string RecordingScript(const std::string& name) {
    return "local N = '" + name + R"('
      function OnOpen(p) record(N .. ':OnOpen:' .. tostring(p)) end
      function OnBecomeTopUI(k) record(N .. ':Top:' .. tostring(k)) end
      function OnBecomeSecondaryUI(k, top) record(N .. ':Secondary:' .. tostring(k) .. ':' .. top) end
      function OnMessage(m, d) record(N .. ':Msg:' .. m .. ':' .. tostring(d)) end
      function OnAfterPlayOpenAnimation() record(N .. ':AfterOpenAni') end
      function OnBeforePlayCloseAnimation() record(N .. ':BeforeCloseAni') end
      function OnClose() record(N .. ':OnClose') end)";
  }
  // Writes and registers a built-in panel with the recording script.
  std::shared_ptr<UICfg> Register(const std::string& name, UIType type = UIType::Normal, const std::string& openAni = "",
                                  const std::string& closeAni = "", bool cached = true) {
    WritePanel(name);
    auto cfg = std::make_shared<UICfg>(name, type, LoadSource::Resources, openAni, closeAni, cached);
    ui->AddUIToCache(cfg);
    return cfg;
  }

  // The sorting order of an open panel's canvas (-1 when it is not open).
  int Order(const std::string& name) const {
    engine::SceneObject* go = ui->GetUI(name);
    engine::Canvas* c = go ? go->GetComponent<engine::Canvas>() : nullptr;
    return c ? c->sortingOrder : -1;
  }
  static int BlockOrder() { return UIMgr::BlockPanel()->GetComponent<engine::Canvas>()->sortingOrder; }
  static bool BlockRaised() { return UIMgr::BlockPanel()->activeSelf(); }

  // Steps frames until `done` (at most `frames`).
  bool StepUntil(const std::function<bool()>& done, int frames = 120) { return tp.StepUntil(done, frames); }

  std::shared_ptr<engine::SceneObject> main;
  AssetsManager::AssetsMgr* assets = nullptr;
  UIMgr* ui = nullptr;
};

}  // namespace tests

// Rendered 1080 x 1920 frames, drawn by the software UI renderer (bench/render_frame.sh prints
// the figures and the verdicts against the 4 ms target on one core):
//   BM_RenderDemoMainPanel   the demo's MainPanel, opened from its bundle through the UI manager
//                            (its template's images and texts, as the bundle holds them)
//   BM_RenderUpdateScreen    a busier screen with the update screen's own texts: a full-screen
//                            background, a header, a tip that wraps, six labelled buttons with
//                            icons, the download progress slider and its text, and the update
//                            question in a dialog on its own canvas over a dimmed backdrop
// The scene is built once; every iteration draws the whole frame (texts come from the renderer's
// caches after the first frame, as on a still screen). QM_BENCH_SCREENSHOT=DIR writes each
// picture there for people to look at.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "AssetsManager/AssetsMgr.h"
#include "ClientTypes.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/render/UIRenderer.h"
#include "ui/UIMgr.h"

namespace {

namespace fs = std::filesystem;

// SysCfg's update text with its one number filled in.
std::string UpdateText(const char* key, const char* number = "12.40") {
  std::string t = SysCfg::GetValueByKey(key);
  if (auto at = t.find("{0:N2}"); at != std::string::npos) t.replace(at, 6, number);
  return t;
}

std::string Json(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return '"' + out + '"';
}

std::string Button(int i) {
  const int row = i / 2, col = i % 2;
  const char* keys[] = {"update", "cancel", "confirm", "tryAgain", "restartT", "updateContent"};
  return R"({ "name": "Button)" + std::to_string(i) + R"(", "rect": { "sizeDelta": [420, 150], "anchoredPosition": [)" +
         std::to_string(col == 0 ? -230 : 230) + ", " + std::to_string(300 - row * 190) + R"(] },
      "components": [ { "type": "Image", "fields": { "color": "#3949ab" } }, { "type": "Button" } ],
      "children": [
        { "name": "Icon", "rect": { "anchorMin": [0, 0.5], "anchorMax": [0, 0.5], "sizeDelta": [90, 90], "anchoredPosition": [70, 0] },
          "components": [ { "type": "Image", "fields": { "color": "#ffca28" } } ] },
        { "name": "Label", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-140, 0], "anchoredPosition": [60, 0] },
          "components": [ { "type": "Text", "fields": { "text": )" +
         Json(UpdateText(keys[i])) + R"(, "fontSize": 52, "color": "#ffffff", "alignment": "MiddleCenter" } } ] } ] })";
}

std::string UpdateScreen() {
  std::string buttons;
  for (int i = 0; i < 6; ++i) buttons += (i ? "," : "") + Button(i);
  return R"({ "name": "Canvas", "layer": 5, "rect": {},
    "components": [ { "type": "Canvas", "fields": { "renderMode": "ScreenSpaceCamera" } },
      { "type": "CanvasScaler", "fields": { "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1080, 1920] } },
      { "type": "GraphicRaycaster" } ],
    "children": [
      { "name": "UpdatePanel", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
        "components": [ { "type": "Canvas", "fields": { "overrideSorting": true, "sortingLayerName": "UI", "sortingOrder": 2 } },
                        { "type": "Image", "fields": { "color": "#263238" } } ],
        "children": [
          { "name": "Header", "rect": { "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 220] },
            "components": [ { "type": "Image", "fields": { "color": "#1e88e5" } } ],
            "children": [ { "name": "Title", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-80, 0] },
              "components": [ { "type": "Text", "fields": { "text": )" +
         Json(UpdateText("Tips1")) + R"(, "fontSize": 64, "color": "#ffffff", "alignment": "MiddleCenter" } } ] } ] },
          { "name": "Tip", "rect": { "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [-120, 200],
                                     "anchoredPosition": [0, -260] },
            "components": [ { "type": "Text", "fields": { "text": )" +
         Json(UpdateText("Tips3")) + R"(, "fontSize": 44, "color": "#b0bec5", "alignment": "UpperLeft" } } ] },
          )" + buttons + R"(,
          { "name": "Progress", "rect": { "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "sizeDelta": [880, 40], "anchoredPosition": [0, 260] },
            "components": [ { "type": "Image", "fields": { "color": "#455a64" } },
                            { "type": "Slider", "fields": { "value": 0.6, "fillRect": "UpdatePanel/Progress/Fill" } } ],
            "children": [ { "name": "Fill", "rect": { "sizeDelta": [0, 0] }, "components": [ { "type": "Image", "fields": { "color": "#66bb6a" } } ] } ] },
          { "name": "Status", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 0], "sizeDelta": [-100, 120], "anchoredPosition": [0, 150] },
            "components": [ { "type": "Text", "fields": { "text": )" +
         Json(UpdateText("assetDownload", "1.25")) + R"(, "fontSize": 40, "color": "#eceff1", "alignment": "MiddleCenter" } } ] } ] },
      { "name": "UpdateTipsPanel", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
        "components": [ { "type": "Canvas", "fields": { "overrideSorting": true, "sortingLayerName": "UI", "sortingOrder": 4 } },
                        { "type": "Image", "fields": { "color": [0, 0, 0, 0.5] } } ],
        "children": [ { "name": "Dialog", "rect": { "sizeDelta": [760, 420], "anchoredPosition": [0, -380] },
          "components": [ { "type": "Image", "fields": { "color": "#fafafa" } } ],
          "children": [
            { "name": "Title", "rect": { "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [-80, 90] },
              "components": [ { "type": "Text", "fields": { "text": )" +
         Json(UpdateText("Tips")) + R"(, "fontSize": 48, "color": "#212121", "alignment": "MiddleCenter", "fontStyle": "Bold" } } ] },
            { "name": "Message", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-80, -150], "anchoredPosition": [0, -35] },
              "components": [ { "type": "Text", "fields": { "text": )" +
         Json(UpdateText("isUpdate") + "\n" + UpdateText("updateApp")) +
         R"(, "fontSize": 36, "color": "#212121", "alignment": "UpperLeft" } } ] } ] } ] } ] })";
}

void SaveShot(engine::render::UIRenderer& renderer, const char* name) {
  if (const char* dir = std::getenv("QM_BENCH_SCREENSHOT")) {
    std::string error;
    if (!renderer.SavePng(fs::path(dir) / name, error)) std::fprintf(stderr, "%s\n", error.c_str());
  }
}

void Draw(benchmark::State& state, engine::Player& player, const char* shot) {
  engine::render::UIRenderer renderer;
  renderer.Render(player);  // the first frame fills the text caches
  SaveShot(renderer, shot);
  for (auto _ : state) {
    renderer.Render(player);
    benchmark::DoNotOptimize(renderer.surface());
  }
}

void BM_RenderDemoMainPanel(benchmark::State& state) {
  RegisterClientTypes();
  SysCfg::ResetToBuildValues();
  std::random_device rd;
  const fs::path data = fs::temp_directory_path() / ("qm-bench-render-" + std::to_string(rd()));
  engine::PlayerOptions options;
  options.folders = {QM_PACKAGE_DIR, data, data / "cache"};
  auto clock = std::make_shared<engine::ManualClock>();
  options.clock = clock;
  auto player = std::make_unique<engine::Player>(std::move(options));
  engine::Screen::Of(*player).SetResolution(1080, 1920);
  {
    auto main = engine::SceneObject::Create("Main");
    main->AddComponent<AssetsManager::AssetsMgr>()->Startup(false);
    UIMgr* ui = main->AddComponent<UIMgr>();
    ui->AddUIToCache(std::make_shared<UICfg>("MainPanel", UIType::Normal, LoadSource::AssetBundle, "", "", true));
    ui->Open("MainPanel");
    // Until the open completed and the block panel went down; a few more frames for the layout.
    for (int i = 0; i < 200 && !(ui->IsOpen("MainPanel") && !UIMgr::BlockPanel()->activeSelf()); ++i) {
      clock->Advance(1.0 / 60.0);
      player->RunFrame();
    }
    if (!ui->IsOpen("MainPanel")) {
      state.SkipWithError("the demo's MainPanel did not open");
    } else {
      Draw(state, *player, "render-demo-mainpanel.png");
    }
  }
  player.reset();
  std::error_code ec;
  fs::remove_all(data, ec);
}
BENCHMARK(BM_RenderDemoMainPanel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RenderUpdateScreen(benchmark::State& state) {
  SysCfg::ResetToBuildValues();
  engine::PlayerOptions options;
  options.clock = std::make_shared<engine::ManualClock>();
  engine::Player player(std::move(options));
  engine::Screen::Of(player).SetResolution(1080, 1920);
  auto tpl = engine::ObjectTemplate::Parse("UpdateScreen", UpdateScreen());
  auto root = tpl ? tpl->Instantiate() : nullptr;
  if (!root) {
    state.SkipWithError("the layout does not build");
    return;
  }
  player.RunFrame();
  Draw(state, player, "render-update-screen.png");
}
BENCHMARK(BM_RenderUpdateScreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

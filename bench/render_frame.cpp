// Rendered 1080 x 1920 frames, drawn by the software UI renderer (bench/render_frame.sh prints
// the figures and the verdicts):
//   BM_ClearAndBlend               the bound: a plain C loop that clears the image and blends one
//                                  full-screen 50 % layer over it
//   BM_RenderDemoMainPanel         the demo's MainPanel, opened from its bundle through the UI
//                                  manager (its template's images and texts), redrawn whole
//   BM_RenderUpdateScreen          a busier screen with the update screen's own texts: a full-screen
//                                  background, a header, a tip that wraps, six labelled buttons with
//                                  icons, the download progress slider and its text, and the update
//                                  question in a dialog on its own canvas over a dimmed backdrop,
//                                  redrawn whole every frame
//   BM_RenderUpdateScreenProgress  the same screen while the download goes on: the slider and its
//                                  text change every frame
//   BM_RenderUpdateScreenUnchanged the same screen when nothing changed
//   BM_FirstFrameWithScreenshot    from nothing to the first frame's PNG: the player, the layout,
//                                  the renderer (its font), the frame, the file (one iteration; the
//                                  script runs it in fresh processes)
// The scene is built once; texts come from the renderer's caches after the first frame.
// QM_BENCH_SCREENSHOT=DIR writes each picture there for people to look at.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <vector>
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
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "ui/UIMgr.h"

namespace {

namespace fs = std::filesystem;

// SysCfg's update text with its one number filled in.
std::string UpdateText(const char* key, const char* number = "12.40") {
  // Works on a copy of the configured text. Only the first "{0:N2}" is replaced, and a text
  // without that placeholder comes back unchanged. The 6 passed to replace is the placeholder's
  // length, so "{0:N2}" becomes "12.40" by default.
  std::string t = SysCfg::GetValueByKey(key);
  if (auto at = t.find("{0:N2}"); at != std::string::npos) t.replace(at, 6, number);
  return t;
}

// Turns a text into a JSON string literal, including the surrounding quotes, so callers splice it
// in where a value belongs and add none themselves. Newline, quote and backslash are escaped;
// other bytes pass through, which leaves UTF-8 sequences intact because none of their bytes can
// equal those three.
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

// Builds the JSON of one button node with an icon and a label as children. The index picks both
// the label's text and the grid cell, and must stay within 0 to 5 because keys has six entries.
std::string Button(int i) {
  // Two columns, filled row by row: i = 3 gives row 1, column 1, hence the anchored position [230,
  // 300 - 190] = [230, 110].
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

// Assembles the whole layout as one JSON text, with the translated texts escaped through Json as
// they are spliced in. The slider's fillRect names its target by the path
// "UpdatePanel/Progress/Fill", so renaming or moving one of those nodes means changing the path
// too.
std::string UpdateScreen() {
  std::string buttons;
  // The comma goes before each button except the first, because the template already has the
  // commas on both sides of the joined list.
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

// Does nothing unless QM_BENCH_SCREENSHOT is set. A picture that cannot be written is only
// reported on stderr, and the measurement goes on.
void SaveShot(engine::render::UIRenderer& renderer, const char* name) {
  if (const char* dir = std::getenv("QM_BENCH_SCREENSHOT")) {
    std::string error;
    if (!renderer.SavePng(fs::path(dir) / name, error)) std::fprintf(stderr, "%s\n", error.c_str());
  }
}

// Frames of the player's UI: each redrawn whole (`whole`), or as the renderer finds it changed.
void Draw(benchmark::State& state, engine::Player& player, const char* shot, bool whole,
          const std::function<void(int)>& change = {}) {
  engine::render::UIRenderer renderer;
  renderer.Render(player);  // the first frame fills the text caches
  SaveShot(renderer, shot);
  int frame = 0;
  uint64_t pixels = 0;
  for (auto _ : state) {
    if (change) change(++frame);
    if (whole) renderer.Invalidate();
    renderer.Render(player);
    pixels += renderer.lastFrame().pixels;
    benchmark::DoNotOptimize(renderer.surface());
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}

// The bound a frame is measured against: clear 1080 x 1920 ARGB pixels to opaque black, then
// blend a colour at 50 % over every pixel, byte by byte, as plain C would (the compiler
// vectorises it as it likes).
void BM_ClearAndBlend(benchmark::State& state) {
  const size_t n = 1080 * 1920;
  std::vector<uint32_t> image(n);
  const uint8_t colour[4] = {0x38, 0x32, 0x26, 0xFF};  // bytes of 0xFF263238: b, g, r, a
  const unsigned alpha = 128;
  for (auto _ : state) {
    uint32_t* p = image.data();
    for (size_t i = 0; i < n; ++i) p[i] = 0xFF000000u;
    auto* bytes = reinterpret_cast<uint8_t*>(p);
    for (size_t i = 0; i < n * 4; i += 4) {
      for (int c = 0; c < 4; ++c)
        bytes[i + c] = static_cast<uint8_t>((colour[c] * alpha + bytes[i + c] * (255u - alpha) + 127u) / 255u);
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = static_cast<double>(n);  // every run reports the same counters
}
BENCHMARK(BM_ClearAndBlend)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
      Draw(state, *player, "render-demo-mainpanel.png", true);
    }
  }
  player.reset();
  std::error_code ec;
  fs::remove_all(data, ec);
}
BENCHMARK(BM_RenderDemoMainPanel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The update screen on a 1080 x 1920 player, built from its layout.
struct UpdateScreenScene {
  engine::Player player{[] {
    engine::PlayerOptions options;
    options.clock = std::make_shared<engine::ManualClock>();
    return options;
  }()};
  std::shared_ptr<engine::SceneObject> root;
  UpdateScreenScene() {
    RegisterClientTypes();  // the template's component types
    SysCfg::ResetToBuildValues();
    engine::Screen::Of(player).SetResolution(1080, 1920);
    auto tpl = engine::ObjectTemplate::Parse("UpdateScreen", UpdateScreen());
    root = tpl ? tpl->Instantiate() : nullptr;
    if (root) player.RunFrame();
  }
};

void DrawUpdateScreen(benchmark::State& state, const char* shot, bool whole) {
  UpdateScreenScene scene;
  if (!scene.root) return state.SkipWithError("the layout does not build");
  Draw(state, scene.player, shot, whole);
}

void BM_RenderUpdateScreen(benchmark::State& state) { DrawUpdateScreen(state, "render-update-screen.png", true); }
BENCHMARK(BM_RenderUpdateScreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RenderUpdateScreenProgress(benchmark::State& state) {
  UpdateScreenScene scene;
  if (!scene.root) return state.SkipWithError("the layout does not build");
  engine::SceneObject* progress = scene.root->Find("UpdatePanel/Progress");
  engine::SceneObject* statusObject = scene.root->Find("UpdatePanel/Status");
  auto* slider = progress ? progress->GetComponent<engine::Slider>() : nullptr;
  auto* status = statusObject ? statusObject->GetComponent<engine::Text>() : nullptr;
  if (!slider || !status) return state.SkipWithError("the layout has no progress slider or status text");
  Draw(state, scene.player, "render-update-progress.png", false, [&](int frame) {
    slider->setValue(static_cast<float>(frame % 100) / 100.0f);
    status->text = UpdateText("assetDownload", (std::to_string(frame % 10) + ".25").c_str());
    scene.player.RunFrame();
  });
}
BENCHMARK(BM_RenderUpdateScreenProgress)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RenderUpdateScreenUnchanged(benchmark::State& state) { DrawUpdateScreen(state, "render-update-unchanged.png", false); }
BENCHMARK(BM_RenderUpdateScreenUnchanged)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FirstFrameWithScreenshot(benchmark::State& state) {
  const fs::path png = fs::temp_directory_path() / ("qm-bench-first-frame-" + std::to_string(std::random_device()()) + ".png");
  for (auto _ : state) {
    UpdateScreenScene scene;
    if (!scene.root) return state.SkipWithError("the layout does not build");
    engine::render::UIRenderer renderer;
    renderer.Render(scene.player);
    std::string error;
    if (!renderer.SavePng(png, error)) return state.SkipWithError(error.c_str());
    state.counters["pixels"] = static_cast<double>(renderer.lastFrame().pixels);
  }
  std::error_code ec;
  fs::remove(png, ec);
}
BENCHMARK(BM_FirstFrameWithScreenshot)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

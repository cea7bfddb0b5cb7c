// Pixels of UI screenshots drawn without a display: a slider's fill, texts (Chinese included)
// inside their rectangles with their alignment, sorting orders, the canvas scaler on several
// screens, guidance masks. Each picture is also written to build/test-screenshots/ for people to
// look at.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/render/UIRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "support/TestPlayer.h"
#include "tests/engine/assets/TestBundles.h"

namespace {

using namespace engine;

// The canvas every layout sits on: 1080 x 1920 reference units, matched on the width.
std::string CanvasWith(const std::string& children, int order = 0, const std::string& name = "Canvas") {
  return R"({ "name": ")" + name + R"(", "layer": 5, "rect": {},
    "components": [ { "type": "Canvas", "fields": { "renderMode": "ScreenSpaceCamera", "sortingOrder": )" +
         std::to_string(order) + R"( } },
      { "type": "CanvasScaler", "fields": { "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1080, 1920] } },
      { "type": "GraphicRaycaster" } ],
    "children": [ )" + children + " ] }";
}

std::shared_ptr<SceneObject> Build(const std::string& json) {
  auto tpl = ObjectTemplate::Parse("Layout", json);
  EXPECT_TRUE(tpl);
  auto root = tpl->Instantiate();
  EXPECT_TRUE(root);
  return root;
}

struct Shot {
  tests::TestPlayer tp;
  render::UIRenderer renderer;
  explicit Shot(int w = 1080, int h = 1920) { Screen::Of(tp.player()).SetResolution(w, h); }
  void Take(const std::string& name) {
    tp.Step();
    renderer.Render(tp.player());
    std::string error;
    const auto dir = std::filesystem::path(QM_BINARY_DIR) / "test-screenshots";
    EXPECT_TRUE(renderer.SavePng(dir / (name + ".png"), error)) << error;
  }
  glm::u8vec4 At(int x, int y) const { return renderer.Pixel(x, y); }
};

bool Near(glm::u8vec4 a, glm::u8vec4 b, int tolerance = 3) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

constexpr glm::u8vec4 kGreen{51, 204, 77, 255};

TEST(UIRendererTest, SliderAtAQuarterFillsAQuarterOfItsRect) {
  Shot shot;
  auto canvas = Build(CanvasWith(R"(
    { "name": "Slider", "rect": { "sizeDelta": [800, 60] },
      "components": [ { "type": "Image", "fields": { "color": "#404040" } },
                      { "type": "Slider", "fields": { "value": 0.25, "fillRect": "Slider/Fill" } } ],
      "children": [ { "name": "Fill", "rect": { "sizeDelta": [0, 0] },
                      "components": [ { "type": "Image", "fields": { "color": "#33cc4d" } } ] } ] })"));
  shot.Take("slider-quarter");
  // The slider spans x 140..940 on the middle row (y 960 from the top).
  int green = 0, first = -1, last = -1;
  for (int x = 0; x < 1080; ++x) {
    if (Near(shot.At(x, 960), kGreen)) {
      ++green;
      if (first < 0) first = x;
      last = x;
    }
  }
  EXPECT_EQ(first, 140);
  EXPECT_NEAR(green, 200, 1);
  EXPECT_EQ(last - first + 1, green);  // one solid run
  EXPECT_TRUE(Near(shot.At(600, 960), {64, 64, 64, 255}));  // the unfilled rest
  EXPECT_TRUE(Near(shot.At(600, 920), {0, 0, 0, 255}));     // above the slider: nothing drawn

  canvas->Find("Slider")->GetComponent<Slider>()->setValue(1.0f);
  shot.Take("slider-full");
  EXPECT_TRUE(Near(shot.At(930, 960), kGreen));
}

// Where a text's ink lies: the bounding box of pixels that differ from the background.
struct Ink {
  int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};
Ink InkIn(const Shot& shot, glm::u8vec4 background, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!Near(shot.At(x, y), background, 40)) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
      }
  return ink;
}

TEST(UIRendererTest, TextsDrawInsideTheirRectsWithTheirAlignment) {
  struct Case {
    const char* alignment;
    const char* text;
    bool left, centre, top, middle;
  };
  const Case cases[] = {
      {"UpperLeft", "Quillmere 学院", true, false, true, false},
      {"MiddleCenter", "正在检查更新", false, true, false, true},
      {"LowerRight", "Version 1.0.1", false, false, false, false},
      // Too long for one line: wraps inside the rectangle (anywhere in Chinese text).
      {"MiddleCenter", "资源更新中，请稍候。下载完成后游戏将自动开始，感谢您的耐心等待！", false, true, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    Shot shot;
    // A white 600 x 300 box centred on the screen: x 240..840, y 810..1110 from the top.
    auto canvas = Build(CanvasWith(std::string(R"(
      { "name": "Box", "rect": { "sizeDelta": [600, 300] }, "components": [ { "type": "Image" } ] },
      { "name": "Label", "rect": { "sizeDelta": [600, 300] }, "components": [ { "type": "Text", "fields": {
          "fontSize": 48, "color": "#1a237e", "alignment": ")") + c.alignment + R"(", "text": ")" + c.text + R"(" } } ] })"));
    shot.Take("text-" + std::to_string(n++));
    const glm::u8vec4 white{255, 255, 255, 255};
    const Ink inside = InkIn(shot, white, 240, 810, 840, 1110);
    EXPECT_GT(inside.count, 400) << c.text;
    // Nothing outside the box but the black background.
    EXPECT_EQ(InkIn(shot, {0, 0, 0, 255}, 0, 700, 1080, 805).count, 0) << c.text;
    EXPECT_EQ(InkIn(shot, {0, 0, 0, 255}, 0, 1115, 1080, 1220).count, 0) << c.text;
    const int cx = (inside.minX + inside.maxX) / 2, cy = (inside.minY + inside.maxY) / 2;
    if (c.left) {
      EXPECT_LT(inside.minX, 250) << c.text;
    } else if (c.centre) {
      EXPECT_NEAR(cx, 540, 12) << c.text;
    } else {
      EXPECT_GT(inside.maxX, 820) << c.text;
    }
    if (c.top) {
      EXPECT_LT(inside.minY, 830) << c.text;
    } else if (c.middle) {
      EXPECT_NEAR(cy, 960, 16) << c.text;
    } else {
      EXPECT_GT(inside.maxY, 1090) << c.text;
    }
  }
}

TEST(UIRendererTest, LinesBreakAtSpacesAndBetweenIdeographsButNeverBeforeClosingPunctuation) {
  render::UIRenderer renderer;
  struct Case {
    const char* text;
    const char* fits;  // the widest line: the next character no longer fits
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The full stop would start the second line alone: the character before it comes along.
      {"建议在无线网络下进行。", "建议在无线网络下进行", {"建议在无线网络下进", "行。"}},
      {"下载完成，请稍候", "下载完成", {"下载完", "成，请稍", "候"}},
      // An opening bracket never ends a line.
      {"请点击「开始」", "请点击「", {"请点击", "「开始」"}},
      {"Version 1.0.1 is ready", "Version 1.0.1 is", {"Version 1.0.1 is", "ready"}},
      {"更新 Update 完成", "更新 Update", {"更新 Update", "完成"}},
  };
  for (const auto& c : cases) {
    const int width = renderer.LineWidth(c.fits, 48);
    const auto lines = renderer.WrapLines(c.text, 48, width);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const auto& line : lines) EXPECT_LE(renderer.LineWidth(line, 48), width) << line;
  }
  EXPECT_EQ(renderer.WrapLines("第一行\n第二行", 48, 0), (std::vector<std::string>{"第一行", "第二行"}));
}

// A PNG one pixel high with these colours (0xAARRGGBB) from left to right, written by SDL.
std::string StripePng(const tests::TempDir& dir, std::initializer_list<uint32_t> colours) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(colours.size()), 1, 32, SDL_PIXELFORMAT_ARGB8888);
  std::copy(colours.begin(), colours.end(), static_cast<uint32_t*>(s->pixels));
  const auto file = dir.path() / "stripe.png";
  EXPECT_EQ(IMG_SavePNG(s, file.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(s);
  return tests::ReadFile(file);
}

TEST(UIRendererTest, TexturedImagesComeFromTheirTemplatesBundleOrTheResources) {
  Shot shot;
  tests::TempDir dir;
  // The resources are red | blue; the bundle's texture green | amber.
  const std::string redBlue = StripePng(dir, {0xFFE53935, 0xFF1E88E5});
  tests::WriteFile(shot.tp.packageDir() / "Resources" / "UI" / "Stripe.png", redBlue);
  tests::WriteFile(shot.tp.packageDir() / "Resources" / "flag.png", redBlue);  // the bundle's own comes first
  const std::string greenAmber = StripePng(dir, {0xFF33CC4D, 0xFFFFB300});
  const std::string layout = CanvasWith(R"(
    { "name": "FromBundle", "rect": { "sizeDelta": [400, 200], "anchoredPosition": [0, 300] },
      "components": [ { "type": "Image", "fields": { "texture": "flag" } } ] },
    { "name": "FromResources", "rect": { "sizeDelta": [400, 200] },
      "components": [ { "type": "Image", "fields": { "texture": "UI/Stripe", "color": "#808080" } } ] },
    { "name": "Half", "rect": { "sizeDelta": [400, 200], "anchoredPosition": [0, -300] },
      "components": [ { "type": "Image", "fields": { "texture": "flag", "type": "Filled", "fillAmount": 0.5 } } ] })");
  const auto file = dir.path() / "textured.ab";
  tests::WriteFile(file, tests::bundles::MakeBundle("ui/textured.ab", {{"Panel", AssetKind::Template, layout},
                                                                      {"flag", AssetKind::Texture, greenAmber}}));
  auto bundle = AssetBundle::LoadFromFile(file.string());
  ASSERT_TRUE(bundle);
  auto tpl = bundle->LoadAsset("Panel").As<ObjectTemplate>();
  ASSERT_TRUE(tpl);
  auto canvas = tpl->Instantiate();
  ASSERT_TRUE(canvas);
  shot.Take("textured-images");
  const glm::u8vec4 green{51, 204, 77, 255}, amber{255, 179, 0, 255}, black{0, 0, 0, 255};
  // The 2 x 1 textures stretch over 400 x 200: each colour covers half (y from the top).
  EXPECT_TRUE(Near(shot.At(360, 660), green));
  EXPECT_TRUE(Near(shot.At(720, 660), amber));
  // "UI/Stripe" is not in the bundle: the resource, tinted by the image's grey.
  EXPECT_TRUE(Near(shot.At(360, 960), {115, 29, 27, 255}));
  EXPECT_TRUE(Near(shot.At(720, 960), {15, 68, 115, 255}));
  // Filled to a half: the left half of the texture on the left half of the rectangle.
  EXPECT_TRUE(Near(shot.At(360, 1260), green));
  EXPECT_TRUE(Near(shot.At(720, 1260), black));
  EXPECT_TRUE(Near(shot.At(330, 1260), black));
}

TEST(UIRendererTest, HigherSortingOrderDrawsOverLowerWhateverTheHierarchy) {
  Shot shot;
  // The later canvas in the hierarchy has the lower order: the earlier one must still win.
  auto high = Build(CanvasWith(R"({ "name": "Red", "rect": { "sizeDelta": [400, 400], "anchoredPosition": [100, 0] },
                                   "components": [ { "type": "Image", "fields": { "color": "#e53935" } } ] })", 5, "High"));
  auto low = Build(CanvasWith(R"({ "name": "Blue", "rect": { "sizeDelta": [400, 400], "anchoredPosition": [-100, 0] },
                                  "components": [ { "type": "Image", "fields": { "color": "#1e88e5" } } ] })", 2, "Low"));
  shot.Take("sorting-order");
  const glm::u8vec4 red{229, 57, 53, 255}, blue{30, 136, 229, 255};
  EXPECT_TRUE(Near(shot.At(540, 960), red));  // the overlap
  EXPECT_TRUE(Near(shot.At(300, 960), blue));
  EXPECT_TRUE(Near(shot.At(780, 960), red));
  low->GetComponent<Canvas>()->sortingOrder = 9;
  shot.Take("sorting-order-swapped");
  EXPECT_TRUE(Near(shot.At(540, 960), blue));
}

TEST(UIRendererTest, CanvasScalerMapsTheReferenceLayoutOntoEachScreen) {
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{1080, 1920}, Case{540, 960}, Case{1170, 2532}}) {
    Shot shot(c.w, c.h);
    // A 200 x 100 box 100 units right of and 200 units above the bottom-left corner, and a bar
    // stretched over the top 100 units.
    auto canvas = Build(CanvasWith(R"(
      { "name": "Box", "rect": { "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [200, 100],
                                 "anchoredPosition": [100, 200] },
        "components": [ { "type": "Image", "fields": { "color": "#ffb300" } } ] },
      { "name": "Bar", "rect": { "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 100] },
        "components": [ { "type": "Image", "fields": { "color": "#8e24aa" } } ] })"));
    shot.Take("scaler-" + std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_EQ(shot.renderer.width(), c.w);
    ASSERT_EQ(shot.renderer.height(), c.h);
    const float s = c.w / 1080.0f;
    const glm::u8vec4 amber{255, 179, 0, 255}, purple{142, 36, 170, 255};
    auto px = [&](float units) { return static_cast<int>(units * s); };
    // Just inside and just outside each edge of the box (y from the top).
    EXPECT_TRUE(Near(shot.At(px(100) + 2, c.h - px(200) - 2), amber)) << c.w;
    EXPECT_TRUE(Near(shot.At(px(300) - 2, c.h - px(300) + 2), amber)) << c.w;
    EXPECT_FALSE(Near(shot.At(px(100) - 2, c.h - px(250)), amber)) << c.w;
    EXPECT_FALSE(Near(shot.At(px(300) + 2, c.h - px(250)), amber)) << c.w;
    EXPECT_FALSE(Near(shot.At(px(200), c.h - px(300) - 2), amber)) << c.w;
    EXPECT_TRUE(Near(shot.At(c.w / 2, px(100) - 2), purple)) << c.w;
    EXPECT_TRUE(Near(shot.At(c.w - 1, 0), purple)) << c.w;
    EXPECT_FALSE(Near(shot.At(c.w / 2, px(100) + 2), purple)) << c.w;
  }
}

TEST(UIRendererTest, GuidanceMasksDarkenAllButTheirHole) {
  struct Case {
    const char* shader;
    const char* params;
  };
  const Case cases[] = {
      {"circle", R"("floats": { "_Slider": 150 }, "vectors": { "_Center": [0, 200, 0, 0] })"},
      {"rect", R"("floats": { "_SliderX": 150, "_SliderY": 60 }, "vectors": { "_Center": [0, 200, 0, 0] })"},
  };
  for (const auto& c : cases) {
    Shot shot;
    auto canvas = Build(CanvasWith(std::string(R"(
      { "name": "Back", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
        "components": [ { "type": "Image" } ] },
      { "name": "Mask", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
        "components": [ { "type": "Image", "fields": { "color": [0, 0, 0, 0.75], "material": { "shader": ")") +
                                     c.shader + R"(", )" + c.params + R"( } } } ] })"));
    shot.Take(std::string("mask-") + c.shader);
    const glm::u8vec4 white{255, 255, 255, 255}, dim{64, 64, 64, 255};
    // The hole is centred 200 units above the screen's centre: (540, 760) from the top.
    EXPECT_TRUE(Near(shot.At(540, 760), white)) << c.shader;
    EXPECT_TRUE(Near(shot.At(540 + 140, 760), white)) << c.shader;
    EXPECT_TRUE(Near(shot.At(540 + 160, 760), dim)) << c.shader;
    EXPECT_TRUE(Near(shot.At(540, 760 + 100), std::string(c.shader) == "rect" ? dim : white)) << c.shader;
    EXPECT_TRUE(Near(shot.At(100, 100), dim)) << c.shader;
    EXPECT_TRUE(Near(shot.At(540, 1500), dim)) << c.shader;
  }
}

}  // namespace

namespace {

size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// A PNG with a proper header whose image data is garbage: it passes the header check and fails
// to decode.
std::string BrokenPng() {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x40\x08\x06\0\0\0\0\0\0\0", 33);
  return png + std::string("\0\0\0\x10IDATgarbagegarbage\0\0\0\0", 26);
}

// What content may ask of the renderer that would cost without bound: a glyph thousands of pixels
// tall, an image that cannot be decoded shown on every frame. Each costs little and is told once.
TEST(UIRendererTest, HugeGlyphsAndBrokenImagesCostLittleAndAreLoggedOnce) {
  const struct {
    const char* what;
    std::string children;
    size_t errors;  // error lines over the frames
  } cases[] = {
      {"a font size of 5000",
       R"({ "name": "Label", "rect": { "sizeDelta": [1000, 1000] }, "components": [ { "type": "Text", "fields": {
           "fontSize": 5000, "color": "#1a237e", "horizontalOverflow": "Overflow", "text": "学院学院" } } ] })",
       0},
      {"an image whose data cannot be decoded",
       R"({ "name": "Broken", "rect": { "sizeDelta": [400, 400] }, "components": [ { "type": "Image", "fields": { "texture": "broken" } } ] })",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shot shot;
    tests::WriteFile(shot.tp.packageDir() / "Resources" / "broken.png", BrokenPng());
    auto canvas = Build(CanvasWith(c.children));
    engine::LogCapture log;
    const size_t before = ResidentBytes();
    for (int frame = 0; frame < 5; ++frame) {
      shot.tp.Step();
      shot.renderer.Render(shot.tp.player());
    }
    EXPECT_LT(ResidentBytes(), before + (48u << 20)) << "at most a few dozen megabytes for the frames";
    EXPECT_EQ(log.texts(LogLevel::Error).size(), c.errors);
    // Ink from a capped glyph stays within its height (the screen is 1920 high).
    const Ink ink = InkIn(shot, {0, 0, 0, 255}, 0, 0, 1080, 1920);
    if (ink.count > 0) {
      EXPECT_LE(ink.maxY - ink.minY, 2 * render::UIRenderer::kMaxGlyphPixels);
    }
  }
}

}  // namespace

// Frames drawn from one frame to the next (only where something changed) against the same frames
// drawn whole by a renderer told to forget what it drew.
struct FramePair {
  tests::TestPlayer tp;
  render::UIRenderer incremental, whole;
  FramePair() { Screen::Of(tp.player()).SetResolution(1080, 1920); }
  // Runs a frame and draws it both ways; the number of pixels the incremental one redrew.
  uint64_t Step(const std::string& what) {
    tp.Step();
    incremental.Render(tp.player());
    whole.Invalidate();
    whole.Render(tp.player());
    const uint64_t redrawn = incremental.lastFrame().pixels;
    SDL_Surface* a = incremental.surface();
    SDL_Surface* b = whole.surface();
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < a->h; ++y) {
      const auto* ra = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(a->pixels) + static_cast<size_t>(y) * a->pitch);
      const auto* rb = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(b->pixels) + static_cast<size_t>(y) * b->pitch);
      for (int x = 0; x < a->w; ++x) {
        if (ra[x] == rb[x]) continue;
        if (differing++ == 0) firstX = x, firstY = y;
      }
    }
    EXPECT_EQ(differing, 0) << what << ": " << differing << " pixels differ from the frame drawn whole, the first at " << firstX << ","
                            << firstY;
    if (differing) {
      std::string error;
      const auto dir = std::filesystem::path(QM_BINARY_DIR) / "test-screenshots";
      incremental.SavePng(dir / ("incremental-" + what + ".png"), error);
      whole.SavePng(dir / ("whole-" + what + ".png"), error);
    }
    return redrawn;
  }
};

TEST(UIRendererTest, FramesRedrawnWhereTheyChangedEqualFramesDrawnWhole) {
  FramePair f;
  tests::TempDir dir;
  tests::WriteFile(f.tp.packageDir() / "Resources" / "UI" / "Stripe.png", StripePng(dir, {0xFFE53935, 0xFF1E88E5, 0x8033CC4D, 0xFFFFB300, 0xFF5E35B1, 0xC0FFFFFF, 0xFF00897B}));
  auto base = Build(CanvasWith(R"(
    { "name": "Background", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "color": "#263238" } } ] },
    { "name": "Box", "rect": { "sizeDelta": [200, 160], "anchoredPosition": [-300, 500] },
      "components": [ { "type": "Image", "fields": { "color": "#ffca28" } } ] },
    { "name": "Stripe", "rect": { "sizeDelta": [451, 217], "anchoredPosition": [3, 101] },
      "components": [ { "type": "Image", "fields": { "texture": "UI/Stripe", "color": "#e0e0e0" } } ] },
    { "name": "Label", "rect": { "sizeDelta": [800, 200], "anchoredPosition": [0, -200] },
      "components": [ { "type": "Text", "fields": { "text": "下载中 12%", "fontSize": 60, "color": "#ffffff", "alignment": "MiddleCenter" } } ] },
    { "name": "Shade", "rect": { "sizeDelta": [600, 300], "anchoredPosition": [100, -250] },
      "components": [ { "type": "Image", "fields": { "color": [0, 0, 0, 0.5] } } ] })"));
  auto panel = Build(CanvasWith(R"(
    { "name": "Dialog", "rect": { "sizeDelta": [700, 400], "anchoredPosition": [0, 150] },
      "components": [ { "type": "Image", "fields": { "color": "#fafafa" } } ],
      "children": [ { "name": "Title", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-40, -40] },
        "components": [ { "type": "Text", "fields": { "text": "提示：有新内容", "fontSize": 48, "color": "#212121", "alignment": "UpperLeft" } } ] } ] })",
                               5, "Panel"));
  panel->SetActive(false);
  auto* box = base->Find("Box");
  auto* label = base->Find("Label");
  auto* stripe = base->Find("Stripe");
  ASSERT_TRUE(box && label && stripe);
  const uint64_t screen = 1080u * 1920u;

  EXPECT_EQ(f.Step("first"), screen);
  box->EnsureRectTransform().setAnchoredPosition({-250, 450});  // overlapping where it was
  EXPECT_LT(f.Step("moved"), screen / 10);
  box->SetActive(false);
  EXPECT_LT(f.Step("hidden"), screen / 10);
  label->GetComponent<Text>()->text = "下载中 57%，请稍候";
  EXPECT_LT(f.Step("text"), screen / 5);
  stripe->GetComponent<Image>()->color = glm::vec4(0.5f, 1.0f, 0.5f, 0.6f);
  base->Find("Shade")->GetComponent<Image>()->color.a = 0.8f;
  EXPECT_LT(f.Step("colour-and-alpha"), screen / 5);
  // The box comes back over the corner of the scaled copy (7 x 1 pixels over 451 x 217), which a
  // cut at the edge of the redrawn area would sample a little differently.
  box->EnsureRectTransform().setAnchoredPosition({-240, 200});
  box->SetActive(true);
  EXPECT_LT(f.Step("box-over-the-copy"), screen / 5);
  panel->SetActive(true);  // over the stripe and the label
  EXPECT_LT(f.Step("panel-opened"), screen / 3);
  stripe->EnsureRectTransform().setAnchoredPosition({121, 183});  // under the dialog
  f.Step("scaled-copy-moved");
  panel->Find("Dialog")->EnsureRectTransform().setAnchoredPosition({-80, 250});
  f.Step("panel-moved-over-the-copy");
  f.tp.player().Destroy(label);
  EXPECT_LT(f.Step("removed"), screen / 5);
  panel->GetComponent<Canvas>()->sortingOrder = -1;  // the panel goes behind the background
  f.Step("panel-sent-back");
}

TEST(UIRendererTest, AFrameInWhichNothingChangedDrawsNothing) {
  Shot shot;
  auto canvas = Build(CanvasWith(R"(
    { "name": "Background", "rect": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
      "components": [ { "type": "Image", "fields": { "color": "#263238" } } ] },
    { "name": "Slider", "rect": { "sizeDelta": [800, 60] },
      "components": [ { "type": "Image", "fields": { "color": "#404040" } },
                      { "type": "Slider", "fields": { "value": 0.25, "fillRect": "Slider/Fill" } } ],
      "children": [ { "name": "Fill", "rect": { "sizeDelta": [0, 0] },
                      "components": [ { "type": "Image", "fields": { "color": "#33cc4d" } } ] } ] },
    { "name": "Label", "rect": { "sizeDelta": [800, 100], "anchoredPosition": [0, 200] },
      "components": [ { "type": "Text", "fields": { "text": "资源下载中", "fontSize": 50, "color": "#ffffff" } } ] })"));
  shot.Take("unchanged-first");
  EXPECT_GT(shot.renderer.lastFrame().drawnSteps, 0);
  // Frames go by (time passes, the layout is recomputed): nothing visible changed.
  for (int i = 0; i < 3; ++i) {
    shot.Take("unchanged");
    EXPECT_EQ(shot.renderer.lastFrame().drawnSteps, 0) << "frame " << i;
    EXPECT_EQ(shot.renderer.lastFrame().pixels, 0u) << "frame " << i;
    EXPECT_EQ(shot.renderer.lastFrame().areas, 0) << "frame " << i;
  }
  EXPECT_TRUE(Near(shot.At(200, 960), {51, 204, 77, 255}));  // the picture is still there
  // The slider moves: only its part of the image is drawn again.
  canvas->Find("Slider")->GetComponent<Slider>()->setValue(0.75f);
  shot.Take("unchanged-then-moved");
  EXPECT_GT(shot.renderer.lastFrame().drawnSteps, 0);
  EXPECT_LE(shot.renderer.lastFrame().pixels, 800u * 60u);
}

TEST(UIRendererTest, TextLinesAreKeptPerColourWithinTheirBounds) {
  Shot shot;
  // A long line at the tallest glyph size: several megabytes in each colour.
  auto canvas = Build(CanvasWith(R"(
    { "name": "Label", "rect": { "sizeDelta": [20000, 400] },
      "components": [ { "type": "Text", "fields": { "text": "资源下载中资源下载中资源下载中", "fontSize": 250,
                                                   "color": "#ffffff" } } ] })"));
  Text* label = canvas->Find("Label")->GetComponent<Text>();
  label->horizontalOverflow = Text::HorizontalWrap::Overflow;
  shot.Take("text-cache");
  const auto once = shot.renderer.textCache();
  ASSERT_EQ(once.colouredLines, 1u);
  // The same text in the same colour again: nothing new is made.
  label->text += " ";
  label->text.pop_back();
  shot.Take("text-cache");
  EXPECT_EQ(shot.renderer.textCache().colouredLines, 1u);
  EXPECT_EQ(shot.renderer.textCache().colouredLineBytes, once.colouredLineBytes);
  // Many colours, then many strings: each cache stays within its bound.
  size_t most = 0;
  for (int i = 0; i < 24; ++i) {
    label->color = glm::vec4(static_cast<float>(i) / 24.0f, 0.5f, 1.0f, 1.0f);
    shot.Take("text-cache");
    most = std::max(most, shot.renderer.textCache().colouredLineBytes);
  }
  EXPECT_LE(most, render::UIRenderer::kColouredLineCacheBytes);
  EXPECT_GT(most, render::UIRenderer::kColouredLineCacheBytes / 2);  // the cache did fill
  size_t mostLines = 0;
  for (int i = 0; i < 24; ++i) {
    label->text = "第" + std::to_string(i) + "行资源下载中资源下载中资源下载中";
    shot.Take("text-cache");
    mostLines = std::max(mostLines, shot.renderer.textCache().lineBytes);
  }
  EXPECT_LE(mostLines, render::UIRenderer::kLineCacheBytes);
  EXPECT_LE(shot.renderer.textCache().colouredLineBytes, render::UIRenderer::kColouredLineCacheBytes);
}

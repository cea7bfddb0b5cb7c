#include "engine/render/UIRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "engine/app/Log.h"
#include "engine/core/Screen.h"
#include "engine/assets/Texture.h"
#include "engine/core/Player.h"
#include "engine/core/RectTransform.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace engine::render {
namespace {

// A rectangle on the image: pixels from the top-left corner.
struct Box {
  float x0, y0, x1, y1;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  SDL_Rect rect() const {
    const int l = static_cast<int>(std::lround(x0)), t = static_cast<int>(std::lround(y0));
    return {l, t, static_cast<int>(std::lround(x1)) - l, static_cast<int>(std::lround(y1)) - t};
  }
};

// Four pixels, and their bytes in 16-bit lanes (the compiler's portable vector types).
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

bool IsWide(uint32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x3000 && cp <= 0x303F);
}

// The next code point of UTF-8 text at `i` (advancing `i`); malformed bytes read as one each.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) n = 1;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// Punctuation that never starts a line (closing marks, stops, commas) and that never ends one
// (opening marks): a line break next to them moves the character before or after along.
bool NoLineStart(uint32_t cp) {
  switch (cp) {
    case ',': case '.': case ';': case ':': case '!': case '?': case ')': case ']': case '}':
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF01:
    case 0xFF09: case 0xFF3D: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0x201D: case 0x2019: case 0x2026: case 0x00B7: case 0x30FC: case 0xFF5E:
      return true;
    default:
      return false;
  }
}
bool NoLineEnd(uint32_t cp) {
  switch (cp) {
    case '(': case '[': case '{':
    case 0xFF08: case 0xFF3B: case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014:
    case 0x201C: case 0x2018:
      return true;
    default:
      return false;
  }
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

}  // namespace

struct UIRenderer::Impl {
  std::filesystem::path fontPath;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  struct CachedText {
    SDL_Texture* texture;
    int w, h;
  };
  std::map<std::tuple<int, bool, std::string>, CachedText> lines;
  std::map<std::tuple<int, bool, int, std::string>, std::vector<std::string>> layouts;
  struct CachedTexture {
    std::weak_ptr<Texture2D> source;
    SDL_Texture* texture;
  };
  std::map<const Texture2D*, CachedTexture> textures;

  ~Impl() {
    DropRendererResources();
    for (auto& [k, f] : fonts) TTF_CloseFont(f);
    if (surface) SDL_FreeSurface(surface);
    TTF_Quit();
  }

  void DropRendererResources() {
    for (auto& [k, t] : lines) SDL_DestroyTexture(t.texture);
    lines.clear();
    for (auto& [k, t] : textures)
      if (t.texture) SDL_DestroyTexture(t.texture);
    textures.clear();
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }

  void EnsureSurface(int w, int h) {
    if (surface && surface->w == w && surface->h == h) return;
    DropRendererResources();
    if (surface) SDL_FreeSurface(surface);
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) throw std::runtime_error(std::string("cannot make a drawing surface: ") + SDL_GetError());
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) throw std::runtime_error(std::string("cannot make a software renderer: ") + SDL_GetError());
  }

  TTF_Font* Font(int px, bool bold) {
    auto& f = fonts[{px, bold}];
    if (!f) {
      f = TTF_OpenFont(fontPath.c_str(), px);
      if (!f) throw std::runtime_error("cannot open the font " + fontPath.string() + ": " + TTF_GetError());
      if (bold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    }
    return f;
  }

  int Measure(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
  }

  // Lines of a paragraph-separated text that fit `maxWidth` pixels (<= 0: no wrapping).
  const std::vector<std::string>& Layout(TTF_Font* font, int px, bool bold, const std::string& text, int maxWidth) {
    auto key = std::make_tuple(px, bold, maxWidth, text);
    if (auto it = layouts.find(key); it != layouts.end()) return it->second;
    if (layouts.size() > 2048) layouts.clear();
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string para = text.substr(start, end - start);
      if (!para.empty() && para.back() == '\r') para.pop_back();
      if (maxWidth <= 0) {
        out.push_back(para);
      } else {
        std::string line;
        size_t lastBreak = 0;  // a byte offset in `line` where it may break (0: none)
        bool prevWide = false;
        uint32_t prev = 0;
        for (size_t i = 0; i < para.size();) {
          const size_t at = i;
          const uint32_t cp = NextCodePoint(para, i);
          const std::string ch = para.substr(at, i - at);
          const bool wide = IsWide(cp);
          if ((wide || prevWide) && !line.empty() && !NoLineStart(cp) && !NoLineEnd(prev)) lastBreak = line.size();
          if (!line.empty() && Measure(font, line + ch) > maxWidth && cp != ' ') {
            if (lastBreak > 0) {
              out.push_back(Trim(line.substr(0, lastBreak)));
              line = Trim(line.substr(lastBreak));
            } else {
              out.push_back(Trim(line));
              line.clear();
            }
            lastBreak = 0;
          }
          line += ch;
          if (cp == ' ') lastBreak = line.size();
          prevWide = wide;
          prev = cp;
        }
        out.push_back(Trim(line));
      }
      start = end + 1;
    }
    return layouts.emplace(std::move(key), std::move(out)).first->second;
  }

  const CachedText* Line(TTF_Font* font, int px, bool bold, const std::string& text) {
    if (text.empty()) return nullptr;
    auto key = std::make_tuple(px, bold, text);
    if (auto it = lines.find(key); it != lines.end()) return &it->second;
    if (lines.size() > 1024) {
      for (auto& [k, t] : lines) SDL_DestroyTexture(t.texture);
      lines.clear();
    }
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!s) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    const int w = s->w, h = s->h;
    SDL_FreeSurface(s);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return &lines.emplace(std::move(key), CachedText{t, w, h}).first->second;
  }

  SDL_Texture* TextureOf(const std::shared_ptr<Texture2D>& tex) {
    auto it = textures.find(tex.get());
    if (it != textures.end()) {
      if (it->second.source.lock() == tex) return it->second.texture;  // null: failed before
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      textures.erase(it);
    }
    // A texture that cannot be decoded is remembered as such (logged once, not tried every frame).
    SDL_Texture* t = nullptr;
    std::string error;
    uint32_t w = 0, h = 0;
    const bool sized = Texture2D::ReadHeader(tex->bytes(), w, h, error);
    if (sized && uint64_t{w} * h > Texture2D::MaxPixels()) error = "more pixels than allowed";
    if (error.empty()) {
      if (SDL_RWops* rw = SDL_RWFromConstMem(tex->bytes().data(), static_cast<int>(tex->bytes().size()))) {
        if (SDL_Surface* s = IMG_Load_RW(rw, 1)) {
          t = SDL_CreateTextureFromSurface(renderer, s);
          SDL_FreeSurface(s);
        }
      }
      if (!t) error = SDL_GetError();
    }
    if (t) {
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    } else {
      Log::Error("Texture {0} cannot be drawn: {1}", tex->name(), error);
    }
    textures[tex.get()] = {tex, t};
    return t;
  }

  // Fills rectangles straight on the surface: opaque ones with SDL's block fill, translucent ones
  // blended here ("source over", the same result as the renderer's blend mode) in one pass of
  // integer arithmetic per row, which is several times faster than the renderer's generic
  // per-pixel blend on full-screen backdrops. Queued texture copies are drawn first.
  void FillRects(const SDL_Rect* rects, size_t count, const glm::vec4& c) {
    const uint8_t a = Byte(c.a);
    if (a == 0 || count == 0) return;
    SDL_RenderFlush(renderer);
    const uint32_t r = Byte(c.r), g = Byte(c.g), b = Byte(c.b);
    const SDL_Rect bounds{0, 0, surface->w, surface->h};
    if (a == 255) {
      const uint32_t pixel = SDL_MapRGBA(surface->format, uint8_t(r), uint8_t(g), uint8_t(b), 255);
      for (size_t i = 0; i < count; ++i) {
        SDL_Rect clipped;
        if (SDL_IntersectRect(&rects[i], &bounds, &clipped)) SDL_FillRect(surface, &clipped, pixel);
      }
      return;
    }
    // dst = (src * a + dst * (255 - a)) / 255 per channel (rounded), four pixels at a time: each
    // pixel's red/blue and alpha/green bytes are spread over 16-bit lanes, whose products stay
    // below 2^16. The last pixels of a row go one by one.
    const uint16_t inv = static_cast<uint16_t>(255u - a);
    const uint16_t sb = uint16_t(b * a + 128u), sr = uint16_t(r * a + 128u), sg = uint16_t(g * a + 128u),
                   sa = uint16_t(255u * a + 128u);
    const U16x8 srb{sb, sr, sb, sr, sb, sr, sb, sr}, sag{sg, sa, sg, sa, sg, sa, sg, sa};
    auto blend4 = [&](U32x4 d) {
      U16x8 rb = reinterpret_cast<U16x8>(d & 0x00FF00FFu) * inv + srb;
      U16x8 ag = reinterpret_cast<U16x8>((d >> 8) & 0x00FF00FFu) * inv + sag;
      rb = (rb + (rb >> 8)) >> 8;
      ag = (ag + (ag >> 8)) >> 8;
      return reinterpret_cast<U32x4>(rb) | (reinterpret_cast<U32x4>(ag) << 8);
    };
    for (size_t i = 0; i < count; ++i) {
      SDL_Rect q;
      if (!SDL_IntersectRect(&rects[i], &bounds, &q)) continue;
      for (int y = q.y; y < q.y + q.h; ++y) {
        auto* row = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch + q.x * 4;
        int x = 0;
        for (; x + 4 <= q.w; x += 4) {
          U32x4 d;
          std::memcpy(&d, row + x * 4, sizeof d);
          d = blend4(d);
          std::memcpy(row + x * 4, &d, sizeof d);
        }
        for (; x < q.w; ++x) {
          U32x4 d{};
          std::memcpy(&d, row + x * 4, 4);
          d = blend4(d);
          std::memcpy(row + x * 4, &d, 4);
        }
      }
    }
  }

  void Fill(const Box& b, const glm::vec4& c) {
    if (c.a <= 0.0f || b.width() <= 0.0f || b.height() <= 0.0f) return;
    const SDL_Rect r = b.rect();
    FillRects(&r, 1, c);
  }

  Box ScreenBox(const RectTransform& rt, float screenHeight) const {
    const auto c = rt.GetWorldCorners();
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const auto& p : c) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    return {minX, screenHeight - maxY, maxX, screenHeight - minY};
  }

  // A button's (or slider's) state tints its target graphic.
  static glm::vec4 StateTint(const Graphic& g) {
    for (const auto& c : g.gameObject().components()) {
      auto* s = dynamic_cast<Selectable*>(c.get());
      if (!s || c->destroyed()) continue;
      if (s->targetGraphic.get() != &g && s->targetGraphic) continue;
      if (!s->IsInteractable()) return {0.78f, 0.78f, 0.78f, 0.5f};
      if (s->isPointerDown() && s->isPointerInside()) return {0.78f, 0.78f, 0.78f, 1.0f};
      if (s->isPointerInside()) return {0.96f, 0.96f, 0.96f, 1.0f};
      return glm::vec4(1.0f);
    }
    return glm::vec4(1.0f);
  }

  void DrawMask(const Image& image, const Box& box, const glm::vec4& color, Canvas& group, float screenHeight) {
    const Material& m = *image.material;
    Canvas* root = group.rootCanvas();
    const RectTransform& canvasRt = root->gameObject().EnsureRectTransform();
    const glm::vec4 c4 = m.GetVector("_Center");
    const glm::vec3 centre = canvasRt.TransformPoint(glm::vec3(c4.x, c4.y, 0.0f));
    const float scale = canvasRt.lossyScale().x;
    const float cx = centre.x, cy = screenHeight - centre.y;
    const bool circle = m.shader == "circle";
    const float r = m.GetFloat("_Slider") * scale;
    const float hx = m.GetFloat("_SliderX") * scale, hy = m.GetFloat("_SliderY") * scale;
    const SDL_Rect area = box.rect();
    std::vector<SDL_Rect> rects;
    rects.reserve(static_cast<size_t>(std::max(area.h, 0)) * 2 + 2);
    int run = -1;  // first row of a run of rows that the hole does not touch
    auto flush = [&](int upTo) {
      if (run >= 0 && upTo > run) rects.push_back({area.x, run, area.w, upTo - run});
      run = -1;
    };
    for (int y = area.y; y < area.y + area.h; ++y) {
      const float dy = static_cast<float>(y) + 0.5f - cy;
      float half = -1.0f;
      if (circle) {
        if (std::abs(dy) < r) half = std::sqrt(r * r - dy * dy);
      } else if (std::abs(dy) < hy) {
        half = hx;
      }
      if (half < 0.0f) {
        if (run < 0) run = y;
        continue;
      }
      flush(y);
      const int l = std::clamp(static_cast<int>(std::lround(cx - half)), area.x, area.x + area.w);
      const int rr = std::clamp(static_cast<int>(std::lround(cx + half)), area.x, area.x + area.w);
      if (l > area.x) rects.push_back({area.x, y, l - area.x, 1});
      if (area.x + area.w > rr) rects.push_back({rr, y, area.x + area.w - rr, 1});
    }
    flush(area.y + area.h);
    FillRects(rects.data(), rects.size(), color);
  }

  void DrawImage(const Image& image, Box box, const glm::vec4& color, Canvas& group, float screenHeight) {
    if (image.material && (image.material->shader == "circle" || image.material->shader == "rect")) {
      DrawMask(image, box, color, group, screenHeight);
      return;
    }
    SDL_Rect src{0, 0, 0, 0};
    bool crop = false;
    SDL_Texture* tex = image.texture ? TextureOf(image.texture) : nullptr;
    if (tex) {
      SDL_QueryTexture(tex, nullptr, nullptr, &src.w, &src.h);
      if (image.preserveAspect && src.w > 0 && src.h > 0) {
        const float s = std::min(box.width() / src.w, box.height() / src.h);
        const float w = src.w * s, h = src.h * s;
        const float cx = (box.x0 + box.x1) * 0.5f, cy = (box.y0 + box.y1) * 0.5f;
        box = {cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f};
      }
    }
    if (image.type == Image::Type::Filled) {
      const float f = std::clamp(image.fillAmount, 0.0f, 1.0f);
      if (image.fillMethod == Image::FillMethod::Horizontal) {
        box.x1 = box.x0 + box.width() * f;
        src.w = static_cast<int>(std::lround(src.w * f));
      } else {
        box.y0 = box.y1 - box.height() * f;
        const int h = static_cast<int>(std::lround(src.h * f));
        src.y = src.h - h;
        src.h = h;
      }
      crop = true;
    }
    if (!tex) {
      Fill(box, color);
      return;
    }
    if (color.a <= 0.0f || box.width() <= 0.0f || box.height() <= 0.0f || src.w <= 0 || src.h <= 0) return;
    SDL_SetTextureColorMod(tex, Byte(color.r), Byte(color.g), Byte(color.b));
    SDL_SetTextureAlphaMod(tex, Byte(color.a));
    const SDL_Rect dst = box.rect();
    SDL_RenderCopy(renderer, tex, crop ? &src : nullptr, &dst);
  }

  void DrawText(const Text& text, const Box& box, const glm::vec4& color, float scale) {
    if (text.text.empty() || color.a <= 0.0f) return;
    // Glyphs are drawn at most kMaxGlyphPixels high: a font size of thousands would otherwise cost
    // hundreds of megabytes of glyph and line surfaces.
    const int px = std::clamp(static_cast<int>(std::lround(std::min(text.fontSize * scale, 1e6f))), 1, kMaxGlyphPixels);
    const bool bold = text.fontStyle == Text::FontStyle::Bold;
    TTF_Font* font = Font(px, bold);
    const bool wrap = text.horizontalOverflow == Text::HorizontalWrap::Wrap;
    const int maxWidth = wrap ? std::max(1, static_cast<int>(std::floor(box.width()))) : 0;
    const auto& ls = Layout(font, px, bold, text.text, maxWidth);
    const float lineHeight = TTF_FontLineSkip(font) * text.lineSpacing;
    const float total = lineHeight * static_cast<float>(ls.size() - 1) + TTF_FontHeight(font);
    const int a = static_cast<int>(text.alignment);
    const int row = a / 3, col = a % 3;
    float y = row == 0 ? box.y0 : row == 1 ? box.y0 + (box.height() - total) * 0.5f : box.y1 - total;
    for (const auto& line : ls) {
      if (const CachedText* t = Line(font, px, bold, line)) {
        const float x = col == 0 ? box.x0 : col == 1 ? box.x0 + (box.width() - t->w) * 0.5f : box.x1 - t->w;
        SDL_SetTextureColorMod(t->texture, Byte(color.r), Byte(color.g), Byte(color.b));
        SDL_SetTextureAlphaMod(t->texture, Byte(color.a));
        const SDL_Rect dst{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), t->w, t->h};
        SDL_RenderCopy(renderer, t->texture, nullptr, &dst);
      }
      y += lineHeight;
    }
  }
};

UIRenderer::UIRenderer(std::filesystem::path fontPath) : impl_(std::make_unique<Impl>()) {
  if (TTF_Init() != 0) throw std::runtime_error(std::string("cannot start the font library: ") + TTF_GetError());
  IMG_Init(IMG_INIT_PNG);
  impl_->fontPath = fontPath.empty() ? FindFont() : std::move(fontPath);
  if (impl_->fontPath.empty())
    throw std::runtime_error("no font with Chinese glyphs was found (install fonts-wqy-microhei or set QM_UI_FONT)");
  impl_->Font(16, false);  // fails now rather than in the middle of a frame
}

UIRenderer::~UIRenderer() = default;

void UIRenderer::Render(Player& player) {
  const Screen& screen = Screen::Of(player);
  impl_->EnsureSurface(screen.pixelWidth(), screen.pixelHeight());
  const float h = static_cast<float>(screen.pixelHeight());
  Canvas::ForceUpdateCanvases(player);
  SDL_Renderer* r = impl_->renderer;
  SDL_RenderFlush(r);
  SDL_FillRect(impl_->surface, nullptr, SDL_MapRGBA(impl_->surface->format, 0, 0, 0, 255));
  for (Canvas* group : Canvas::SortedGroups(player)) {
    const float scale = group->scaleFactor();
    for (const auto& entry : group->GroupGraphics()) {
      Graphic& g = *entry.graphic;
      glm::vec4 color = g.color * Impl::StateTint(g);
      color.a *= entry.groupAlpha;
      if (color.a <= 0.0f) continue;
      const Box box = impl_->ScreenBox(g.rectTransform(), h);
      if (auto* image = dynamic_cast<Image*>(&g))
        impl_->DrawImage(*image, box, color, *group, h);
      else if (auto* text = dynamic_cast<Text*>(&g))
        impl_->DrawText(*text, box, color, scale);
      else if (!dynamic_cast<BlockInputEvents*>(&g))
        impl_->Fill(box, color);
    }
  }
  SDL_RenderFlush(r);
}

std::vector<std::string> UIRenderer::WrapLines(const std::string& text, int fontPx, int maxWidth) {
  return impl_->Layout(impl_->Font(fontPx, false), fontPx, false, text, maxWidth);
}

int UIRenderer::LineWidth(const std::string& text, int fontPx) { return impl_->Measure(impl_->Font(fontPx, false), text); }

SDL_Surface* UIRenderer::surface() const { return impl_->surface; }
int UIRenderer::width() const { return impl_->surface ? impl_->surface->w : 0; }
int UIRenderer::height() const { return impl_->surface ? impl_->surface->h : 0; }

glm::u8vec4 UIRenderer::Pixel(int x, int y) const {
  SDL_Surface* s = impl_->surface;
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return glm::u8vec4(0);
  const auto* row = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  glm::u8vec4 c;
  SDL_GetRGBA(p, s->format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

bool UIRenderer::SavePng(const std::filesystem::path& file, std::string& error) const {
  if (!impl_->surface) {
    error = "nothing was drawn yet";
    return false;
  }
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  if (IMG_SavePNG(impl_->surface, file.c_str()) != 0) {
    error = std::string("cannot write ") + file.string() + ": " + IMG_GetError();
    return false;
  }
  return true;
}

std::filesystem::path UIRenderer::FindFont() {
  if (const char* env = std::getenv("QM_UI_FONT"); env && *env) return env;
  std::filesystem::path found;
  // A configuration of our own, destroyed after the one query: the library's default one would
  // stay allocated for the whole process.
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
    if (pattern) {
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result;
      if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        FcCharSet* chars = nullptr;
        // Only a font that really has the CJK ideographs will do.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, 0x4E2D))
          found = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
  }
  if (!found.empty()) return found;
  for (const char* known : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                            "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(known, ec)) return known;
  }
  return {};
}

}  // namespace engine::render

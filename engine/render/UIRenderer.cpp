#include "engine/render/UIRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <sched.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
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
  // Rounds the edges, not the size, so boxes that share an edge meet without gap or overlap: 0.4
  // to 10.6 gives left 0 and width 11, and a neighbour starting at 10.6 starts at 11.
  SDL_Rect rect() const {
    const int l = static_cast<int>(std::lround(x0)), t = static_cast<int>(std::lround(y0));
    return {l, t, static_cast<int>(std::lround(x1)) - l, static_cast<int>(std::lround(y1)) - t};
  }
};

// Four pixels, and their bytes in 16-bit lanes (the compiler's portable vector types).
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Characters beside which Layout may break a line without a space, such as ideographs, Hangul
// syllables and full-width forms.
bool IsWide(uint32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x3000 && cp <= 0x303F);
}

// The next code point of UTF-8 text at `i` (advancing `i`); malformed bytes read as one each.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xE4 starts a three-byte sequence. A stray continuation byte
  // matches no pattern and counts as one.
  int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the string is read as one byte, so the loop below stays
  // inside the string.
  if (i + n > s.size()) n = 1;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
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
// Asked about the character before a possible break, as NoLineStart is about the one after. Layout
// consults them only where a neighbour is wide, so a break at a space ignores both.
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

// Strips plain spaces at both ends; tabs and the ideographic space stay.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

}  // namespace

struct UIRenderer::Impl {
  std::filesystem::path fontPath;
  // The font file, mapped once: every size opens it from memory (reading it through the file,
  // the font library seeks and reads a few bytes at a time for each glyph), and only the pages of
  // the glyphs drawn are ever read.
  const void* fontData = nullptr;
  size_t fontSize = 0;
  SDL_Surface* surface = nullptr;
  void* pixels = nullptr;  // the surface's, within `mapped`
  void* mapped = nullptr;
  size_t mappedBytes = 0;
  SDL_Renderer* renderer = nullptr;
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  // A text line as the font draws it in white: each pixel's coverage in its alpha (ARGB).
  struct CachedText {
    std::vector<uint32_t> pixels;
    int w, h;
    uint64_t serial;
  };
  std::map<std::tuple<int, bool, std::string>, CachedText> lines;
  size_t lineBytes = 0;
  // A line in one colour, ready to blend: per pixel what it adds (`add`, ARGB) and how much of the
  // pixel below stays (`keep`, in both 16-bit halves; 256 keeps it whole), and per row the span of
  // pixels it changes. `exact`: the part kept is divided by 255, else shifted down by 8.
  struct TintedLine {
    int w = 0, h = 0;
    bool exact = false;
    std::unique_ptr<uint32_t[]> add, keep;  // every pixel is written when the line is made
    std::vector<std::pair<int, int>> rows;
    uint64_t serial = 0, lastUsed = 0;
    size_t bytes = 0;
  };
  std::map<std::pair<uint64_t, uint32_t>, TintedLine> tinted;  // by white line and colour
  size_t tintedBytes = 0;
  uint64_t frameNumber = 0;
  // What the line caches may hold: a screen's texts many times over, a bounded part of a phone's
  // memory.
  static constexpr size_t kLineBudget = kLineCacheBytes, kTintedBudget = kColouredLineCacheBytes;
  std::map<std::tuple<int, bool, int, std::string>, std::vector<std::string>> layouts;
  struct CachedTexture {
    std::weak_ptr<Texture2D> source;
    SDL_Texture* texture;
    uint64_t serial;
  };
  std::map<const Texture2D*, CachedTexture> textures;
  uint64_t serials = 0;  // numbers the cached textures and lines

  struct Op;
  std::vector<Op> ops, previous;  // this frame's drawing steps and the last one's
  std::map<std::pair<const void*, uint32_t>, size_t> index;  // the last frame's steps by graphic
  std::vector<bool> matched;
  bool redrawAll = true;
  FrameStats stats;

  ~Impl() {
    DropRendererResources();
    for (auto& [k, f] : fonts) TTF_CloseFont(f);
    if (fontData) ::munmap(const_cast<void*>(fontData), fontSize);
    FreeSurface();
    TTF_Quit();
  }

  void DropRendererResources() {
    for (auto& [k, t] : textures)
      if (t.texture) SDL_DestroyTexture(t.texture);
    textures.clear();
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    ops.clear();
    previous.clear();
    redrawAll = true;
  }

  void FreeSurface() {
    if (surface) SDL_FreeSurface(surface);
    surface = nullptr;
    if (mapped) ::munmap(mapped, mappedBytes);
    mapped = pixels = nullptr;
  }

  void EnsureSurface(int w, int h) {
    if (surface && surface->w == w && surface->h == h) return;
    DropRendererResources();
    FreeSurface();
    // The pixels in memory of our own, in huge pages where the system has them: SDL's own surface
    // clears them first (the first frame writes every one anyway), and a full-HD image in small
    // pages costs two thousand page faults.
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t bytes = static_cast<size_t>(std::max(w, 1)) * static_cast<size_t>(std::max(h, 1)) * 4;
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* memory = ::mmap(nullptr, rounded + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error(std::string("cannot make a drawing surface: ") + std::strerror(errno));
    mapped = memory;
    mappedBytes = rounded + kHuge;
    pixels = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory) + kHuge - 1) / kHuge * kHuge);
#ifdef MADV_HUGEPAGE
    ::madvise(pixels, rounded, MADV_HUGEPAGE);
#endif
    surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) throw std::runtime_error(std::string("cannot make a drawing surface: ") + SDL_GetError());
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) throw std::runtime_error(std::string("cannot make a software renderer: ") + SDL_GetError());
  }

  TTF_Font* Font(int px, bool bold) {
    auto& f = fonts[{px, bold}];
    if (!f) {
      if (!fontData) MapFont();
      SDL_RWops* rw = SDL_RWFromConstMem(fontData, static_cast<int>(fontSize));
      f = rw ? TTF_OpenFontRW(rw, 1, px) : nullptr;
      if (!f) throw std::runtime_error("cannot open the font " + fontPath.string() + ": " + TTF_GetError());
      if (bold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    }
    return f;
  }

  void MapFont() {
    const int fd = ::open(fontPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > INT32_MAX) {
      const std::string why = fd < 0 ? std::strerror(errno) : "not a font file";
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot open the font " + fontPath.string() + ": " + why);
    }
    void* mapped = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (mapped == MAP_FAILED)
      throw std::runtime_error("cannot open the font " + fontPath.string() + ": " + std::strerror(mapError));
    fontData = mapped;
    fontSize = static_cast<size_t>(st.st_size);
  }

  // Empty or unmeasurable text has width 0, which never exceeds a wrapping width, so it cannot
  // cause a break.
  int Measure(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
  }

  // Lines of a paragraph-separated text that fit `maxWidth` pixels (<= 0: no wrapping).
  const std::vector<std::string>& Layout(TTF_Font* font, int px, bool bold, const std::string& text, int maxWidth) {
    auto key = std::make_tuple(px, bold, maxWidth, text);
    if (auto it = layouts.find(key); it != layouts.end()) return it->second;
    // Clearing ends the references returned earlier, so finish with one result before asking for
    // another. DrawText may hold one across Line, which touches a different cache.
    if (layouts.size() > 2048) layouts.clear();
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets a trailing newline yield a last empty line, so "a\n" gives two lines. Empty text
    // gives one, hence the result is never empty and DrawText can subtract 1 from its size.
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
          // Recorded before the character is appended, so the offset lies between the two. Take
          // ideographs A and B of three bytes each, then a full-width comma, with room for two: B
          // sets the offset to 3, the comma may not start a line and leaves it, and the overflow
          // emits A and carries B down with the comma.
          if ((wide || prevWide) && !line.empty() && !NoLineStart(cp) && !NoLineEnd(prev)) lastBreak = line.size();
          // A space never triggers a wrap; it may hang past the edge, and Trim removes it when the
          // line is emitted.
          if (!line.empty() && Measure(font, line + ch) > maxWidth && cp != ' ') {
            if (lastBreak > 0) {
              out.push_back(Trim(line.substr(0, lastBreak)));
              line = Trim(line.substr(lastBreak));
            } else {
              // A word without a break point is cut before the character that overflows. Since an
              // empty line never wraps, a character wider than maxWidth still gets placed.
              out.push_back(Trim(line));
              line.clear();
            }
            lastBreak = 0;
          }
          line += ch;
          // The break lies after the space, so the space stays with the upper line and is trimmed
          // there.
          if (cp == ' ') lastBreak = line.size();
          prevWide = wide;
          prev = cp;
        }
        // Pushed even when empty, so a blank paragraph keeps its height.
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
    SDL_Surface* drawn = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!drawn) return nullptr;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(drawn);
    if (!s) return nullptr;
    CachedText line{std::vector<uint32_t>(static_cast<size_t>(s->w) * s->h), s->w, s->h, ++serials};
    for (int y = 0; y < s->h; ++y)
      std::memcpy(line.pixels.data() + static_cast<size_t>(y) * s->w, static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                  static_cast<size_t>(s->w) * 4);
    SDL_FreeSurface(s);
    // Over the bounds, the cache starts again (its coloured lines stay until they are not drawn).
    if (lines.size() >= 1024 || lineBytes + line.pixels.size() * 4 > kLineBudget) {
      lines.clear();
      lineBytes = 0;
    }
    lineBytes += line.pixels.size() * 4;
    return &lines.emplace(std::move(key), std::move(line)).first->second;
  }

  // The line in a colour (bytes r, g, b, a), made once and kept while the budget allows; the
  // least recently drawn go first, never one drawn in this frame. The arithmetic is the
  // renderer's own blend of a tinted texture: with a tint, the glyph's colour and coverage are
  // multiplied by the tint, the colour by the coverage, and the pixel below keeps (255 - coverage)
  // / 255 of itself; without one (opaque white), each part is shifted down by 8 bits instead, and
  // full and no coverage copy or keep the pixel as they are.
  const TintedLine* Tinted(const CachedText& line, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint32_t colour = uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    auto key = std::make_pair(line.serial, colour);
    if (auto it = tinted.find(key); it != tinted.end()) {
      it->second.lastUsed = frameNumber;
      return &it->second;
    }
    const size_t bytes = line.pixels.size() * 8 + static_cast<size_t>(line.h) * 8;
    while (tintedBytes + bytes > kTintedBudget) {
      auto oldest = tinted.end();
      for (auto it = tinted.begin(); it != tinted.end(); ++it)
        if (it->second.lastUsed < frameNumber && (oldest == tinted.end() || it->second.lastUsed < oldest->second.lastUsed)) oldest = it;
      if (oldest == tinted.end()) break;
      tintedBytes -= oldest->second.bytes;
      tinted.erase(oldest);
    }
    TintedLine t;
    t.w = line.w;
    t.h = line.h;
    t.exact = !(r == 255 && g == 255 && b == 255 && a == 255);
    t.add = std::make_unique_for_overwrite<uint32_t[]>(line.pixels.size());
    t.keep = std::make_unique_for_overwrite<uint32_t[]>(line.pixels.size());
    t.rows.resize(static_cast<size_t>(line.h));
    const unsigned mod[3] = {r, g, b};
    const bool exact = t.exact;
    // What a source pixel adds and how much of the pixel below it keeps.
    auto tint = [&](uint32_t s, uint32_t& add, uint32_t& keep) {
      unsigned sa = s >> 24, c[3] = {(s >> 16) & 0xFFu, (s >> 8) & 0xFFu, s & 0xFFu};
      unsigned k;
      add = 0;
      if (exact) {
        sa = sa * a / 255u;
        for (int i = 0; i < 3; ++i) {
          c[i] = c[i] * mod[i] / 255u;
          if (sa < 255) c[i] = c[i] * sa / 255u;
        }
        add = uint32_t{sa} << 24 | c[0] << 16 | c[1] << 8 | c[2];
        k = 255u - sa;
      } else if (sa == 0) {
        k = 256;
      } else if (sa == 255) {
        add = s;
        k = 0;
      } else {
        add = ((sa * 255u) >> 8) << 24 | ((c[0] * sa) >> 8) << 16 | ((c[1] * sa) >> 8) << 8 | ((c[2] * sa) >> 8);
        k = 255u - sa;
      }
      keep = k | k << 16;
    };
    // The font draws in white: those pixels come from a table by coverage.
    uint32_t whiteAdd[256], whiteKeep[256];
    for (uint32_t cover = 0; cover < 256; ++cover) tint(cover << 24 | 0xFFFFFFu, whiteAdd[cover], whiteKeep[cover]);
    for (int y = 0; y < line.h; ++y) {
      int first = line.w, end = 0;
      for (int x = 0; x < line.w; ++x) {
        const size_t i = static_cast<size_t>(y) * line.w + x;
        const uint32_t s = line.pixels[i];
        if ((s & 0xFFFFFFu) == 0xFFFFFFu) {
          t.add[i] = whiteAdd[s >> 24];
          t.keep[i] = whiteKeep[s >> 24];
        } else {
          tint(s, t.add[i], t.keep[i]);
        }
        if ((s >> 24) > 0) {
          first = std::min(first, x);
          end = x + 1;
        }
      }
      t.rows[static_cast<size_t>(y)] = {first, end};
    }
    t.serial = ++serials;
    t.lastUsed = frameNumber;
    t.bytes = bytes;
    tintedBytes += bytes;
    return &tinted.emplace(key, std::move(t)).first->second;
  }

  // Blends a tinted line with its top-left corner at (x, y), cut to `clip`: four pixels at a
  // time, each pixel's red/blue and alpha/green bytes in 16-bit lanes (a byte times `keep` stays
  // below 2^16; x / 255 is (x + 1 + (x >> 8)) >> 8 there), then the line's part added, which
  // never carries into the next byte.
  void BlendLine(const TintedLine& t, int x0, int y0, const SDL_Rect& clip) {
    const int top = std::max(y0, clip.y), bottom = std::min(y0 + t.h, clip.y + clip.h);
    const bool exact = t.exact;
    auto blend4 = [exact](U32x4 d, U32x4 add, U32x4 keep) {
      const U16x8 k = reinterpret_cast<U16x8>(keep);
      U16x8 rb = reinterpret_cast<U16x8>(d & 0x00FF00FFu) * k;
      U16x8 ag = reinterpret_cast<U16x8>((d >> 8) & 0x00FF00FFu) * k;
      if (exact) {
        rb = (rb + 1 + (rb >> 8)) >> 8;
        ag = (ag + 1 + (ag >> 8)) >> 8;
      } else {
        rb = rb >> 8;
        ag = ag >> 8;
      }
      return add + (reinterpret_cast<U32x4>(rb) | (reinterpret_cast<U32x4>(ag) << 8));
    };
    for (int y = top; y < bottom; ++y) {
      const int ly = y - y0;
      const auto [first, end] = t.rows[static_cast<size_t>(ly)];
      const int from = std::max(x0 + first, clip.x), to = std::min(x0 + end, clip.x + clip.w);
      if (from >= to) continue;
      auto* row = reinterpret_cast<uint8_t*>(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch);
      // The line's pixels from column `from` of the image on.
      const uint32_t* add = t.add.get() + static_cast<size_t>(ly) * t.w + (from - x0);
      const uint32_t* keep = t.keep.get() + static_cast<size_t>(ly) * t.w + (from - x0);
      int x = from;
      for (; x + 4 <= to; x += 4) {
        U32x4 d, a, k;
        std::memcpy(&d, row + static_cast<size_t>(x) * 4, sizeof d);
        std::memcpy(&a, add + (x - from), sizeof a);
        std::memcpy(&k, keep + (x - from), sizeof k);
        d = blend4(d, a, k);
        std::memcpy(row + static_cast<size_t>(x) * 4, &d, sizeof d);
      }
      for (; x < to; ++x) {
        U32x4 d{}, a{}, k{};
        std::memcpy(&d, row + static_cast<size_t>(x) * 4, 4);
        a[0] = add[x - from];
        k[0] = keep[x - from];
        d = blend4(d, a, k);
        std::memcpy(row + static_cast<size_t>(x) * 4, &d, 4);
      }
    }
  }

  const CachedTexture* TextureOf(const std::shared_ptr<Texture2D>& tex) {
    auto it = textures.find(tex.get());
    if (it != textures.end()) {
      if (it->second.source.lock() == tex) return &it->second;  // a null texture: failed before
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
    return &(textures[tex.get()] = {tex, t, ++serials});
  }

  // One drawing step of a frame, with everything its pixels depend on resolved to what is drawn
  // (integer rectangles, colour bytes, the cached texture's serial, the exact floats a mask is
  // computed from): two steps compare equal exactly when they draw the same pixels. `bounds` is
  // every pixel the step may touch, within the image.
  struct Op {
    enum class Kind : uint8_t { Fill, Copy, Mask, Text };
    Kind kind = Kind::Fill;
    bool circle = false;  // Mask: a round hole (else a rectangular one)
    bool crop = false;    // Copy: only `src` of the texture
    bool scaled = false;  // Copy: drawn at another size than its source
    uint8_t r = 0, g = 0, b = 0, a = 0;
    const void* key = nullptr;  // the graphic it draws
    uint32_t part = 0;          // which of the graphic's steps (a text's line)
    SDL_Rect bounds{};
    SDL_Rect dst{};  // Fill, Mask: the rectangle; Copy: where the texture goes
    SDL_Rect src{};
    SDL_Texture* texture = nullptr;   // Copy
    const TintedLine* line = nullptr;  // Text
    uint64_t serial = 0;  // the texture's or line's identity: a freed one's address comes back
    float cx = 0, cy = 0, radius = 0, hx = 0, hy = 0;

    auto Drawn() const {
      return std::tie(kind, circle, crop, scaled, r, g, b, a, dst.x, dst.y, dst.w, dst.h, src.x, src.y, src.w, src.h, serial,
                      cx, cy, radius, hx, hy);
    }
    bool SameAs(const Op& o) const { return Drawn() == o.Drawn(); }
  };

  static bool Contains(const SDL_Rect& outer, const SDL_Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
  }

  void Emit(Op op, const SDL_Rect& touched) {
    const SDL_Rect screen{0, 0, surface->w, surface->h};
    if (!SDL_IntersectRect(&touched, &screen, &op.bounds)) return;
    ops.push_back(op);
  }

  static void SetColor(Op& op, const glm::vec4& c) {
    op.r = Byte(c.r);
    op.g = Byte(c.g);
    op.b = Byte(c.b);
    op.a = Byte(c.a);
  }

  // Fills rectangles, cut to `clip`, straight on the surface: opaque ones row by row, translucent
  // ones blended here ("source over", the same result as the renderer's blend mode) in one pass
  // of integer arithmetic per row, which is several times faster than the renderer's generic
  // per-pixel blend on full-screen backdrops. Queued texture copies are drawn first.
  void FillRects(const SDL_Rect* rects, size_t count, uint8_t r8, uint8_t g8, uint8_t b8, uint8_t a, const SDL_Rect& clip) {
    if (a == 0 || count == 0) return;
    SDL_RenderFlush(renderer);
    const uint32_t r = r8, g = g8, b = b8;
    auto rowAt = [&](int x, int y) {
      return static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch + static_cast<size_t>(x) * 4;
    };
    if (a == 255) {
      // Plain stores: SDL's block fill streams past the cache, and the blends after it read the
      // pixels straight back.
      const uint32_t pixel = SDL_MapRGBA(surface->format, uint8_t(r), uint8_t(g), uint8_t(b), 255);
      for (size_t i = 0; i < count; ++i) {
        SDL_Rect q;
        if (!SDL_IntersectRect(&rects[i], &clip, &q)) continue;
        for (int y = q.y; y < q.y + q.h; ++y) std::fill_n(reinterpret_cast<uint32_t*>(rowAt(q.x, y)), q.w, pixel);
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
      if (!SDL_IntersectRect(&rects[i], &clip, &q)) continue;
      for (int y = q.y; y < q.y + q.h; ++y) {
        uint8_t* row = rowAt(q.x, y);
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

  void EmitFill(const Graphic& g, const Box& b, const glm::vec4& c) {
    if (c.a <= 0.0f || b.width() <= 0.0f || b.height() <= 0.0f) return;
    Op op;
    op.kind = Op::Kind::Fill;
    op.key = &g;
    SetColor(op, c);
    if (op.a == 0) return;
    op.dst = b.rect();
    Emit(op, op.dst);
  }

  // Takes the extremes of the corners, so a rotated element is drawn as its upright bounding box.
  // World y points up and image y down: on a 600-pixel screen, y from 100 to 150 becomes rows 450
  // to 500.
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
      // A selectable that targets another graphic is skipped; one without a target applies to the
      // graphic on its own object. The first match decides.
      if (s->targetGraphic.get() != &g && s->targetGraphic) continue;
      // The order sets the priority: disabled beats pressed, and pressed beats hovered. A press
      // dragged off the control falls through to no tint.
      if (!s->IsInteractable()) return {0.78f, 0.78f, 0.78f, 0.5f};
      if (s->isPointerDown() && s->isPointerInside()) return {0.78f, 0.78f, 0.78f, 1.0f};
      if (s->isPointerInside()) return {0.96f, 0.96f, 0.96f, 1.0f};
      return glm::vec4(1.0f);
    }
    return glm::vec4(1.0f);
  }

  void EmitMask(const Image& image, const Box& box, const glm::vec4& color, Canvas& group, float screenHeight) {
    const Material& m = *image.material;
    Canvas* root = group.rootCanvas();
    const RectTransform& canvasRt = root->gameObject().EnsureRectTransform();
    const glm::vec4 c4 = m.GetVector("_Center");
    const glm::vec3 centre = canvasRt.TransformPoint(glm::vec3(c4.x, c4.y, 0.0f));
    const float scale = canvasRt.lossyScale().x;
    Op op;
    op.kind = Op::Kind::Mask;
    op.key = &image;
    SetColor(op, color);
    if (op.a == 0) return;
    op.cx = centre.x;
    op.cy = screenHeight - centre.y;
    op.circle = m.shader == "circle";
    op.radius = m.GetFloat("_Slider") * scale;
    op.hx = m.GetFloat("_SliderX") * scale;
    op.hy = m.GetFloat("_SliderY") * scale;
    op.dst = box.rect();
    Emit(op, op.dst);
  }

  // The mask darkens its rectangle outside the hole: whole rows where the hole does not reach,
  // and the parts left and right of it on the others.
  void DrawMask(const Op& op, const SDL_Rect& clip) {
    const SDL_Rect& area = op.dst;
    const float cx = op.cx, cy = op.cy, r = op.radius, hx = op.hx, hy = op.hy;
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
      if (op.circle) {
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
    FillRects(rects.data(), rects.size(), op.r, op.g, op.b, op.a, clip);
  }

  void EmitImage(const Image& image, Box box, const glm::vec4& color, Canvas& group, float screenHeight) {
    if (image.material && (image.material->shader == "circle" || image.material->shader == "rect")) {
      EmitMask(image, box, color, group, screenHeight);
      return;
    }
    SDL_Rect src{0, 0, 0, 0};
    bool crop = false;
    const CachedTexture* tex = image.texture ? TextureOf(image.texture) : nullptr;
    if (tex && !tex->texture) tex = nullptr;
    if (tex) {
      SDL_QueryTexture(tex->texture, nullptr, nullptr, &src.w, &src.h);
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
      EmitFill(image, box, color);
      return;
    }
    if (color.a <= 0.0f || box.width() <= 0.0f || box.height() <= 0.0f || src.w <= 0 || src.h <= 0) return;
    Op op;
    op.kind = Op::Kind::Copy;
    op.key = &image;
    SetColor(op, color);
    op.texture = tex->texture;
    op.serial = tex->serial;
    op.crop = crop;
    op.src = src;
    op.dst = box.rect();
    op.scaled = op.dst.w != src.w || op.dst.h != src.h;
    if (!crop) op.src = {0, 0, 0, 0};
    Emit(op, op.dst);
  }

  void EmitText(const Text& text, const Box& box, const glm::vec4& color, float scale) {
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
    uint32_t part = 0;
    for (const auto& line : ls) {
      if (const CachedText* t = Line(font, px, bold, line)) {
        const float x = col == 0 ? box.x0 : col == 1 ? box.x0 + (box.width() - t->w) * 0.5f : box.x1 - t->w;
        Op op;
        op.kind = Op::Kind::Text;
        op.key = &text;
        op.part = part;
        SetColor(op, color);
        if (op.a == 0) break;  // a coverage times no alpha leaves every pixel as it is
        op.line = Tinted(*t, op.r, op.g, op.b, op.a);
        op.serial = op.line->serial;
        op.dst = {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), t->w, t->h};
        Emit(op, op.dst);
      }
      ++part;
      y += lineHeight;
    }
  }

  void Draw(const Op& op, const SDL_Rect& clip) {
    switch (op.kind) {
      case Op::Kind::Fill:
        FillRects(&op.dst, 1, op.r, op.g, op.b, op.a, clip);
        break;
      case Op::Kind::Mask:
        DrawMask(op, clip);
        break;
      case Op::Kind::Text:
        SDL_RenderFlush(renderer);
        BlendLine(*op.line, op.dst.x, op.dst.y, clip);
        break;
      case Op::Kind::Copy:
        // A copy at its own size cuts exactly at the clip; a scaled one is only ever drawn whole
        // (its area is always inside the redrawn one), since a cut scaled copy samples its source
        // a little differently.
        SDL_RenderSetClipRect(renderer, &clip);
        SDL_SetTextureColorMod(op.texture, op.r, op.g, op.b);
        SDL_SetTextureAlphaMod(op.texture, op.a);
        SDL_RenderCopy(renderer, op.texture, op.crop ? &op.src : nullptr, &op.dst);
        break;
    }
  }

  // Redraws one area of the image from the frame's steps: from the last opaque fill that covers
  // it all (whatever lies below is hidden), else from black.
  void Redraw(const SDL_Rect& area) {
    size_t first = 0;
    bool covered = false;
    for (size_t i = ops.size(); i-- > 0;) {
      const Op& op = ops[i];
      if (op.kind == Op::Kind::Fill && op.a == 255 && Contains(op.bounds, area)) {
        first = i;
        covered = true;
        break;
      }
    }
    if (!covered) FillRects(&area, 1, 0, 0, 0, 255, area);
    for (size_t i = first; i < ops.size(); ++i) {
      if (!SDL_HasIntersection(&ops[i].bounds, &area)) continue;
      Draw(ops[i], area);
      ++stats.drawnSteps;
    }
    SDL_RenderSetClipRect(renderer, nullptr);
  }

  // The areas whose pixels differ between the last frame's steps and this frame's: where a step
  // appeared, went, or draws differently (both where it was and where it is). Steps are matched by
  // their graphic; when matched steps come in another order (a panel brought to the front) the
  // whole image is redrawn. The areas are merged until none overlaps another, and grown to hold
  // any scaled copy they touch.
  std::vector<SDL_Rect> DirtyAreas() {
    const SDL_Rect screen{0, 0, surface->w, surface->h};
    if (redrawAll) return {screen};
    std::vector<SDL_Rect> dirty;
    index.clear();
    for (size_t i = 0; i < previous.size(); ++i) index.emplace(std::make_pair(previous[i].key, previous[i].part), i);
    matched.assign(previous.size(), false);
    size_t lastMatched = 0;
    bool anyMatched = false;
    for (const Op& op : ops) {
      auto it = index.find({op.key, op.part});
      if (it == index.end()) {
        dirty.push_back(op.bounds);
        continue;
      }
      const size_t j = it->second;
      if (anyMatched && j < lastMatched) return {screen};
      anyMatched = true;
      lastMatched = j;
      matched[j] = true;
      const Op& was = previous[j];
      if (!was.SameAs(op)) {
        dirty.push_back(was.bounds);
        dirty.push_back(op.bounds);
      }
    }
    for (size_t j = 0; j < previous.size(); ++j)
      if (!matched[j]) dirty.push_back(previous[j].bounds);
    for (bool changed = !dirty.empty(); changed;) {
      changed = false;
      for (const Op& op : ops) {
        if (!op.scaled) continue;
        for (SDL_Rect& d : dirty) {
          if (SDL_HasIntersection(&d, &op.bounds) && !Contains(d, op.bounds)) {
            SDL_UnionRect(&d, &op.bounds, &d);
            changed = true;
          }
        }
      }
      for (size_t i = 0; i < dirty.size(); ++i) {
        for (size_t k = i + 1; k < dirty.size();) {
          if (SDL_HasIntersection(&dirty[i], &dirty[k])) {
            SDL_UnionRect(&dirty[i], &dirty[k], &dirty[i]);
            dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(k));
            changed = true;
          } else {
            ++k;
          }
        }
      }
    }
    return dirty;
  }

  // Lists this frame's steps, then redraws where they differ from the last frame's.
  void Frame(Player& player) {
    const Screen& screen = Screen::Of(player);
    EnsureSurface(screen.pixelWidth(), screen.pixelHeight());
    const float h = static_cast<float>(screen.pixelHeight());
    Canvas::ForceUpdateCanvases(player);
    std::swap(ops, previous);
    ops.clear();
    ++frameNumber;
    for (Canvas* group : Canvas::SortedGroups(player)) {
      const float scale = group->scaleFactor();
      for (const auto& entry : group->GroupGraphics()) {
        Graphic& g = *entry.graphic;
        glm::vec4 color = g.color * StateTint(g);
        color.a *= entry.groupAlpha;
        if (color.a <= 0.0f) continue;
        const Box box = ScreenBox(g.rectTransform(), h);
        if (auto* image = dynamic_cast<Image*>(&g))
          EmitImage(*image, box, color, *group, h);
        else if (auto* text = dynamic_cast<Text*>(&g))
          EmitText(*text, box, color, scale);
        else if (!dynamic_cast<BlockInputEvents*>(&g))
          EmitFill(g, box, color);
      }
    }
    stats = {};
    const std::vector<SDL_Rect> dirty = DirtyAreas();
    redrawAll = false;
    for (const SDL_Rect& area : dirty) {
      Redraw(area);
      ++stats.areas;
      stats.pixels += static_cast<uint64_t>(area.w) * static_cast<uint64_t>(area.h);
    }
    SDL_RenderFlush(renderer);
  }
};

// The font library must start before the trial Font call below. If a step throws, the already
// built Impl is still destroyed.
UIRenderer::UIRenderer(std::filesystem::path fontPath) : impl_(std::make_unique<Impl>()) {
  if (TTF_Init() != 0) throw std::runtime_error(std::string("cannot start the font library: ") + TTF_GetError());
  IMG_Init(IMG_INIT_PNG);
  impl_->fontPath = fontPath.empty() ? FindFont() : std::move(fontPath);
  if (impl_->fontPath.empty())
    throw std::runtime_error("no font with Chinese glyphs was found (install fonts-wqy-microhei or set QM_UI_FONT)");
  impl_->Font(16, false);  // fails now rather than in the middle of a frame
}

// Defined here because unique_ptr needs the complete Impl to delete it.
UIRenderer::~UIRenderer() = default;

void UIRenderer::Render(Player& player) { impl_->Frame(player); }

void UIRenderer::Invalidate() { impl_->redrawAll = true; }

const UIRenderer::FrameStats& UIRenderer::lastFrame() const { return impl_->stats; }

UIRenderer::TextCacheUse UIRenderer::textCache() const {
  return {impl_->lines.size(), impl_->lineBytes, impl_->tinted.size(), impl_->tintedBytes};
}

// Uses the regular font and the same layout cache as DrawText. Here fontPx is already in pixels,
// with no canvas scale applied, and the result is a copy that later cache clearing cannot affect.
std::vector<std::string> UIRenderer::WrapLines(const std::string& text, int fontPx, int maxWidth) {
  return impl_->Layout(impl_->Font(fontPx, false), fontPx, false, text, maxWidth);
}

int UIRenderer::LineWidth(const std::string& text, int fontPx) { return impl_->Measure(impl_->Font(fontPx, false), text); }

// Null before the first Render. The renderer keeps ownership, and a Render at another screen size
// frees this surface and makes a new one.
SDL_Surface* UIRenderer::surface() const { return impl_->surface; }
int UIRenderer::width() const { return impl_->surface ? impl_->surface->w : 0; }
int UIRenderer::height() const { return impl_->surface ? impl_->surface->h : 0; }

glm::u8vec4 UIRenderer::Pixel(int x, int y) const {
  SDL_Surface* s = impl_->surface;
  // Outside the image, or before a frame exists, the result is all zero.
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return glm::u8vec4(0);
  const auto* row = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  glm::u8vec4 c;
  SDL_GetRGBA(p, s->format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

namespace {

void PutBigEndian(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// Rows y0..y1 of the image as PNG scanlines (no filter; bytes R, G, B, A), deflated at the
// fastest level into a raw stream that ends on a byte boundary (or the stream's end when `last`),
// so that the bands of an image join into one stream. `adler` gets the scanlines' checksum.
bool DeflateRows(const SDL_Surface* s, int y0, int y1, bool last, std::string& out, uLong& adler) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::vector<uint8_t> row(static_cast<size_t>(s->w) * 4 + 1);
  std::vector<uint8_t> buffer(1 << 16);
  adler = adler32(0, nullptr, 0);
  uLong rowAdler = 0;
  const uint32_t* previousRow = nullptr;
  bool ok = true;
  for (int y = y0; y <= y1 && ok; ++y) {
    const bool end = y == y1;
    if (!end) {
      const auto* px = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
      row[0] = 0;
      for (int x = 0; x < s->w; ++x) {
        const uint32_t p = px[x];
        uint8_t* o = &row[1 + static_cast<size_t>(x) * 4];
        o[0] = uint8_t(p >> 16);
        o[1] = uint8_t(p >> 8);
        o[2] = uint8_t(p);
        o[3] = uint8_t(p >> 24);
      }
      // A UI has long runs of equal rows: their checksum is worked out once and joined on.
      if (y == y0 || std::memcmp(px, previousRow, static_cast<size_t>(s->w) * 4) != 0)
        rowAdler = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
      previousRow = px;
      adler = adler32_combine(adler, rowAdler, static_cast<z_off_t>(row.size()));
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row.size());
    }
    const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) ok = false;
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (ok && (z.avail_in > 0 || z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
  }
  deflateEnd(&z);
  return ok;
}

// The image as an 8-bit RGBA PNG, its rows deflated in bands on several threads at the fastest
// level: a screenshot of a full-HD UI in a few milliseconds rather than a tenth of a second at the
// library's default settings, for a file at most about twice as large.
bool EncodePng(const SDL_Surface* s, std::string& png, std::string& error) {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);  // what this process may use
  const int bands = std::clamp(cores, 1, 4);
  std::vector<std::string> parts(static_cast<size_t>(bands));
  std::vector<uLong> adlers(static_cast<size_t>(bands));
  std::vector<char> ok(static_cast<size_t>(bands), 0);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < bands; ++i) {
      auto work = [&, i] {
        const int y0 = s->h * i / bands, y1 = s->h * (i + 1) / bands;
        ok[static_cast<size_t>(i)] = DeflateRows(s, y0, y1, i == bands - 1, parts[static_cast<size_t>(i)], adlers[static_cast<size_t>(i)]);
      };
      if (i + 1 < bands)
        threads.emplace_back(work);
      else
        work();
    }
    for (auto& t : threads) t.join();
  }
  std::string idat("\x78\x01", 2);  // zlib header: deflate, 32 KiB window, fastest level
  uLong adler = adler32(0, nullptr, 0);
  for (int i = 0; i < bands; ++i) {
    if (!ok[static_cast<size_t>(i)]) {
      error = "cannot compress the image";
      return false;
    }
    idat += parts[static_cast<size_t>(i)];
    const int y0 = s->h * i / bands, y1 = s->h * (i + 1) / bands;
    adler = adler32_combine(adler, adlers[static_cast<size_t>(i)], static_cast<z_off_t>(y1 - y0) * (s->w * 4 + 1));
  }
  PutBigEndian(idat, static_cast<uint32_t>(adler));
  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(s->w));
  PutBigEndian(header, static_cast<uint32_t>(s->h));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, filters, no interlace
  png.assign("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", {});
  return true;
}

}  // namespace

bool UIRenderer::SavePng(const std::filesystem::path& file, std::string& error) const {
  if (!impl_->surface) {
    error = "nothing was drawn yet";
    return false;
  }
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  std::string png;
  if (!EncodePng(impl_->surface, png, error)) {
    error = "cannot write " + file.string() + ": " + error;
    return false;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) {
    error = "cannot write " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::filesystem::path UIRenderer::FindFont() {
  // The variable wins over the search and is not checked here; a bad path fails when the
  // constructor opens the font.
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
      // Fontconfig returns the nearest font even if it lacks the language, hence the glyph test
      // below.
      if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        FcCharSet* chars = nullptr;
        // Only a font that really has the CJK ideographs will do.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, 0x4E2D))
          found = reinterpret_cast<const char*>(file);
        // The file name belongs to the match, so it had to be copied into found before this.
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
  // An empty path makes the constructor throw.
  return {};
}

}  // namespace engine::render

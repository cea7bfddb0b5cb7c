// Draws a player's UI in software onto an image the size of its screen: the active canvases'
// sorting groups in drawing order (sorting layer, sorting order, hierarchy), each group's
// graphics in hierarchy order. Images are filled or textured rectangles (tinted by their colour,
// a button's image also by the button's state), materials with the shaders "circle" and "rect"
// darken the image outside a round or rectangular hole, texts are drawn inside their rectangles
// with their alignment (wrapped at spaces, and anywhere in CJK text). The canvas scaler's factor
// applies throughout. Needs no display: the image is a plain SDL surface, kept from frame to
// frame and redrawn only where it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;

namespace engine {
class Player;
}

namespace engine::render {

class UIRenderer {
 public:
  // The tallest glyph drawn, in pixels: a larger font size (times the canvas scale) is drawn at this.
  static constexpr int kMaxGlyphPixels = 256;

  // Fails (std::runtime_error) when the font cannot be found or opened. `fontPath` empty: the
  // CJK font found by FindFont.
  explicit UIRenderer(std::filesystem::path fontPath = {});
  ~UIRenderer();
  UIRenderer(const UIRenderer&) = delete;
  UIRenderer& operator=(const UIRenderer&) = delete;

  // Draws the player's UI as it is now; the image takes the player's screen size. Only what
  // changed since the last frame is drawn again: the areas where a graphic appeared, went, moved
  // or draws differently. A frame in which nothing visible changed draws nothing.
  void Render(Player& player);
  // The next Render draws the whole image again.
  void Invalidate();

  // What the last Render drew: the areas redrawn, their pixels, and the drawing steps (a fill, a
  // mask, a copy of an image or of a text's line) drawn into them.
  struct FrameStats {
    int areas = 0;
    uint64_t pixels = 0;
    int drawnSteps = 0;
  };
  const FrameStats& lastFrame() const;

  // Text lines are drawn by the font once per (string, size, style), and made once per colour
  // ready to blend; both are kept within these many bytes (the least recently drawn coloured
  // lines go first, never one of the frame being drawn).
  static constexpr size_t kLineCacheBytes = size_t{16} << 20;
  static constexpr size_t kColouredLineCacheBytes = size_t{48} << 20;
  struct TextCacheUse {
    size_t lines = 0, lineBytes = 0;
    size_t colouredLines = 0, colouredLineBytes = 0;
  };
  TextCacheUse textCache() const;

  // The last image (null before the first Render). Pixels are 32-bit ARGB, rows from the top.
  SDL_Surface* surface() const;
  int width() const;
  int height() const;
  // The colour at a pixel, x from the left and y from the top (as in the PNG): r, g, b, a.
  glm::u8vec4 Pixel(int x, int y) const;
  // Writes the last image as PNG; false (reason in `error`) when it cannot.
  bool SavePng(const std::filesystem::path& file, std::string& error) const;

  // How a text of `fontPx` pixels breaks into lines no wider than `maxWidth` pixels (<= 0: only at
  // line feeds), and the width of one line: what Render draws, for layouts and tests.
  std::vector<std::string> WrapLines(const std::string& text, int fontPx, int maxWidth);
  int LineWidth(const std::string& text, int fontPx);

  // A font with CJK glyphs: $QM_UI_FONT when set, else the one fontconfig picks for Chinese text,
  // else known install locations. Empty when there is none.
  static std::filesystem::path FindFont();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::render

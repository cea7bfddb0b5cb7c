// Fixtures for bundle tests: real sound files written by libsndfile, real PNG images, and real
// bundle archives written by the engine's bundle writer. Header-only, shared by the engine and
// client test folders (include "tests/engine/assets/TestBundles.h").
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/BundleWriter.h"
#include "support/TestPlayer.h"

namespace tests::bundles {

// ---- Sound files ----

namespace detail {
struct MemoryOut {
  std::string bytes;
  sf_count_t pos = 0;
};
inline sf_count_t Len(void* u) { return static_cast<sf_count_t>(static_cast<MemoryOut*>(u)->bytes.size()); }
inline sf_count_t Seek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<MemoryOut*>(u);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? Len(u) : 0;
  m->pos = base + off;
  return m->pos;
}
inline sf_count_t Read(void* ptr, sf_count_t n, void* u) {
  auto* m = static_cast<MemoryOut*>(u);
  const sf_count_t avail = std::max<sf_count_t>(0, Len(u) - m->pos);
  n = std::min(n, avail);
  std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
inline sf_count_t Write(const void* ptr, sf_count_t n, void* u) {
  auto* m = static_cast<MemoryOut*>(u);
  if (m->pos + n > Len(u)) m->bytes.resize(static_cast<size_t>(m->pos + n));
  std::memcpy(m->bytes.data() + m->pos, ptr, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
inline sf_count_t Tell(void* u) { return static_cast<MemoryOut*>(u)->pos; }
}  // namespace detail

// A sine tone of `frames` frames at `rate` Hz, as a file of the given libsndfile format.
inline std::string MakeSound(int format, sf_count_t frames, int rate, int channels = 1) {
  SF_VIRTUAL_IO io{detail::Len, detail::Seek, detail::Read, detail::Write, detail::Tell};
  detail::MemoryOut out;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &out);
  if (!sf) throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(static_cast<float>(i) * 0.2f);
  sf_writef_float(sf, samples.data(), frames);
  sf_close(sf);
  return out.bytes;
}
inline std::string MakeWav(sf_count_t frames, int rate = 8000, int channels = 1) {
  return MakeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames, rate, channels);
}
inline std::string MakeOgg(sf_count_t frames, int rate = 8000, int channels = 1) {
  return MakeSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, frames, rate, channels);
}

// ---- PNG images (uncompressed deflate blocks, so no compression library is needed) ----

namespace detail {
inline uint32_t Crc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}
inline void Put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
inline void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, Crc32(body));
}
}  // namespace detail

// A grey w x h PNG (8-bit greyscale), small sizes only.
inline std::string MakePng(uint32_t w, uint32_t h) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(w, '\x80');
  }
  if (raw.size() > 65535) throw std::invalid_argument("MakePng: image too large for one stored block");
  std::string z = "\x78\x01";
  z.push_back('\x01');  // final stored block
  const uint16_t len = static_cast<uint16_t>(raw.size());
  z.push_back(static_cast<char>(len & 0xFF));
  z.push_back(static_cast<char>(len >> 8));
  z.push_back(static_cast<char>(~len & 0xFF));
  z.push_back(static_cast<char>((~len >> 8) & 0xFF));
  z += raw;
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  detail::Put32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  detail::Put32(ihdr, w);
  detail::Put32(ihdr, h);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, greyscale, deflate, no filter, no interlace
  detail::Chunk(png, "IHDR", ihdr);
  detail::Chunk(png, "IDAT", z);
  detail::Chunk(png, "IEND", "");
  return png;
}

// ---- Bundles ----

struct AssetSpec {
  std::string name;
  engine::AssetKind kind;
  std::string bytes;
};

inline std::string MakeBundle(const std::string& name, std::initializer_list<AssetSpec> assets) {
  engine::BundleWriter w(name);
  std::string error;
  for (const auto& a : assets)
    if (!w.Add(a.name, a.kind, a.bytes, error)) throw std::runtime_error(error);
  std::string out;
  if (!w.Build(out, error)) throw std::runtime_error(error);
  return out;
}

// A template asset: one object with the given name.
inline std::string TemplateJson(const std::string& objectName) {
  return R"({ "name": ")" + objectName + R"(" })";
}

// The manifest bundle: every bundle with its full dependency list.
inline std::string MakeManifestBundle(const std::string& platform,
                                      const std::vector<std::pair<std::string, std::vector<std::string>>>& bundles) {
  std::string json = R"({ "bundles": [)";
  for (size_t i = 0; i < bundles.size(); ++i) {
    json += (i ? ", " : " ") + std::string(R"({ "name": ")") + bundles[i].first + R"(", "dependencies": [)";
    for (size_t d = 0; d < bundles[i].second.size(); ++d) json += (d ? ", \"" : "\"") + bundles[i].second[d] + "\"";
    json += "] }";
  }
  json += " ] }";
  return MakeBundle(platform, {{"AssetBundleManifest", engine::AssetKind::Manifest, json}});
}

}  // namespace tests::bundles

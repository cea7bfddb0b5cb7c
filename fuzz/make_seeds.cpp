// Writes the fuzzer's seed corpus into the folder given as the only argument: real bundles as the
// content build makes them (templates, texts, a WAV and an OGG clip, an animation, a PNG, a scene,
// a manifest).
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/assets/BundleWriter.h"

namespace {

// Synthesises small assets in memory, packs them through BundleWriter and writes each seed as one
// file led by a mode byte. Tone runs libsndfile over callbacks that treat a Memory as a growable
// file, so no clip touches the disk. main fills four writers and hands each to the bundle overload
// of Write, which builds the archive before it opens the output. WriteWrapped skips BundleWriter
// and lays out an index and two raw entries by hand.
struct Memory {
  std::string bytes;
  sf_count_t pos = 0;
};
sf_count_t Len(void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes.size()); }
sf_count_t Seek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<Memory*>(u);
  // SEEK_SET falls to the last branch and counts from 0. The position may land beyond the end;
  // bytes grows only when something is written there.
  m->pos = (whence == SEEK_CUR ? m->pos : whence == SEEK_END ? Len(u) : 0) + off;
  return m->pos;
}
// Reporting 0 bytes is enough because Tone opens the stream with SFM_WRITE only.
sf_count_t Read(void*, sf_count_t, void*) { return 0; }
sf_count_t Write(const void* p, sf_count_t n, void* u) {
  auto* m = static_cast<Memory*>(u);
  // Grows only when the write passes the end, so going back to patch a header keeps the data after
  // it. With 44 bytes held, 4 written at position 40 leave the size at 44; any gap left by a seek
  // is filled with zeros.
  if (m->pos + n > Len(u)) m->bytes.resize(static_cast<size_t>(m->pos + n));
  std::memcpy(m->bytes.data() + m->pos, p, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t Tell(void* u) { return static_cast<Memory*>(u)->pos; }

std::string Tone(int format, int frames) {
  SF_VIRTUAL_IO io{Len, Seek, Read, Write, Tell};
  Memory out;
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = format;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &out);
  if (!sf) return {};
  std::vector<float> s(static_cast<size_t>(frames));
  // The step of 0.3 radians gives a period of about 21 samples, roughly 382 Hz at 8000 Hz, with
  // peaks at 0.2 of full scale.
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.2f * std::sin(static_cast<float>(i) * 0.3f);
  sf_writef_float(sf, s.data(), frames);
  // Must come before out.bytes is read: closing flushes the encoder and completes the header.
  sf_close(sf);
  return out.bytes;
}

bool Write(const std::string& dir, const std::string& file, engine::BundleWriter& w) {
  std::string bytes, error;
  // A failed build returns before the stream exists, so no file is created or truncated for it.
  if (!w.Build(bytes, error)) {
    std::cerr << "make_seeds: " << error << "\n";
    return false;
  }
  // Mode byte 0: the rest is a whole archive.
  std::ofstream(dir + "/" + file, std::ios::binary) << '\0' << bytes;
  return true;
}

// Mode byte 1: an index, a NUL, then the two entries' bytes (split in half by the fuzzer).
void WriteWrapped(const std::string& dir, const std::string& file, const std::string& kindA, const std::string& kindB,
                  const std::string& a, const std::string& b) {
  // The kinds are spliced in unescaped, so they must hold no quotes or backslashes.
  const std::string index = R"({"format":1,"bundle":"seed.ab","assets":[{"name":"a","kind":")" + kindA +
                            R"(","entry":"assets/a"},{"name":"b","kind":")" + kindB + R"(","entry":"assets/b"}]})";
  std::string rest = a + b;
  if (a.size() != b.size()) rest = a + std::string(a.size() < b.size() ? b.size() - a.size() : 0, ' ') + b;
  // The markers are char literals because a "\0" string would insert nothing.
  std::ofstream(dir + "/" + file, std::ios::binary) << '\1' << index << '\0' << rest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  using engine::AssetKind;
  std::string e;
  // A 1x1 greyscale PNG.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0\x3a\x7e\x9b\x55\0\0\0\x0aIDATx\x01"
                        "\x63\x68\0\0\0\x82\0\x81\x77\xcd\x72\xb6\0\0\0\0IEND\xae\x42\x60\x82",
                        67);
  engine::BundleWriter ui("ui/uiprefab/updatepanel.ab");
  ui.Add("updatepanel", AssetKind::Template,
         R"({"name":"UpdatePanel","rect":{},"components":[{"type":"Image"}],"children":[{"name":"Bar"}]})", e);
  ui.Add("open", AssetKind::AnimationClip,
         R"({"length":0.25,"curves":[{"path":"","property":"localScale","keys":[{"time":0,"value":[0.8,0.8,1]}]}]})", e);
  ui.Add("icon", AssetKind::Texture, png, e);
  ui.Add("notes", AssetKind::Text, "hello", e);
  engine::BundleWriter audio("audio/uiaudio.ab");
  audio.Add("click", AssetKind::AudioClip, Tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 400), e);
  audio.Add("music", AssetKind::AudioClip, Tone(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 800), e);
  engine::BundleWriter scenes("scenes/classroom.ab");
  scenes.Add("Classroom", AssetKind::Scene, R"({"name":"Classroom","objects":[{"name":"Desk"}]})", e);
  engine::BundleWriter manifest("Android");
  // The direct and full lists match here because the audio bundle has no dependencies of its own.
  manifest.Add("AssetBundleManifest", AssetKind::Manifest,
               R"({"bundles":[{"name":"ui/uiprefab/updatepanel.ab","direct":["audio/uiaudio.ab"],)"
               R"("dependencies":["audio/uiaudio.ab"]},{"name":"audio/uiaudio.ab"}]})",
               e);
  WriteWrapped(dir, "wrapped-anim-manifest", "animation", "manifest",
               R"({"length":1,"curves":[{"property":"x","keys":[{"time":0,"value":1},{"time":1,"value":[1,2]}]}]})",
               R"({"bundles":[{"name":"a.ab","dependencies":["b.ab"]},{"name":"b.ab"}]})");
  WriteWrapped(dir, "wrapped-texture-audio", "texture", "audio", png, Tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 40));
  // The chain stops at the first bundle that fails to build, leaving later ones unwritten and the
  // exit code 1.
  return Write(dir, "ui.ab", ui) && Write(dir, "audio.ab", audio) && Write(dir, "scenes.ab", scenes) &&
                 Write(dir, "manifest.ab", manifest)
             ? 0
             : 1;
}

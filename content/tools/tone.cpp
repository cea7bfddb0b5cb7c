// qm_tone: writes a short sine tone as a sound file for the demo content (the UI click), so the
// content build ships a real clip without a binary file in the sources. The format follows the
// file's extension: .wav (16-bit PCM) or .ogg (Vorbis).
//
//   qm_tone OUT SECONDS HZ
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qm_tone OUT SECONDS HZ\n";
    return 2;
  }
  const std::string out = argv[1];
  const double seconds = std::atof(argv[2]);
  const double hz = std::atof(argv[3]);
  const bool ogg = out.size() > 4 && out.compare(out.size() - 4, 4, ".ogg") == 0;
  if (seconds <= 0 || seconds > 60 || hz <= 0) {
    std::cerr << "qm_tone: SECONDS must be in (0, 60] and HZ positive\n";
    return 2;
  }
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::cerr << "qm_tone: " << sf_strerror(nullptr) << "\n";
    return 1;
  }
  const auto frames = static_cast<sf_count_t>(seconds * info.samplerate);
  std::vector<float> samples(static_cast<size_t>(frames));
  for (sf_count_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / info.samplerate;
    const double fade = std::min(1.0, (seconds - t) * 40.0);  // no click at the end
    samples[static_cast<size_t>(i)] = static_cast<float>(0.3 * fade * std::sin(2.0 * M_PI * hz * t));
  }
  const sf_count_t written = sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  return written == frames ? 0 : 1;
}

/*
 * Measures the length, peak, RMS level and clipping of 16-bit samples, and loads such samples from
 * headerless files. Levels are taken over all channels together.
 */
#include "platform/audio/pcm_levels.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace rd {

PcmLevels MeasurePcm(const std::vector<std::int16_t>& samples, int channels, int rate) {
  PcmLevels l;
  if (channels <= 0 || rate <= 0) return l;
  l.seconds = static_cast<double>(samples.size()) / channels / rate;
  int peak = 0;
  double sum = 0;
  long long lastClip = -1;
  // Counted in frames: 4410 at a rate of 44100.
  const long long gap = rate / 10;  // 0.1 s between runs makes a new burst
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int v = samples[i];
    const int mag = std::abs(v);
    peak = std::max(peak, mag);
    sum += static_cast<double>(v) * v;
    if (v >= 32767 || v <= -32768) {
      ++l.clipped;
      const long long frame = static_cast<long long>(i) / channels;
      // lastClip follows every clipped sample, so a long run stays one burst. With that gap, clips
      // at frames 0, 100 and 6000 make two bursts.
      if (lastClip < 0 || frame - lastClip > gap) ++l.bursts;
      lastClip = frame;
    }
  }
  const double inf = -std::numeric_limits<double>::infinity();
  // A peak of 16384 gives about -6 dB; silence gives minus infinity.
  l.peakDbfs = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : inf;
  const double rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
  l.rmsDbfs = rms > 0 ? 20.0 * std::log10(rms / 32768.0) : inf;
  return l;
}

bool ReadPcmFile(const std::string& path, std::vector<std::int16_t>& samples, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  samples.clear();
  unsigned char b[2];
  // Low byte first on any machine; an odd last byte is dropped.
  while (in.read(reinterpret_cast<char*>(b), 2))
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8))));
  return true;
}

}  // namespace rd

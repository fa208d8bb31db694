// Prints the levels of a raw recording of the game's sound (SDL's disk driver: 16-bit,
// stereo, 44.1 kHz): peak, clipped samples, bursts of clipping and the overall level.
//   ringdrop_pcm_levels FILE
#include <cstdio>
#include <string>

#include "platform/audio/pcm_levels.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ringdrop_pcm_levels FILE\n");
    return 2;
  }
  std::vector<std::int16_t> samples;
  std::string error;
  if (!rd::ReadPcmFile(argv[1], samples, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  rd::PcmLevels l = rd::MeasurePcm(samples, 2, 44100);
  std::printf("%.1f s  peak %.2f dBFS  clipped samples %lld in %d bursts  level %.1f dBFS RMS\n", l.seconds, l.peakDbfs,
              l.clipped, l.bursts, l.rmsDbfs);
  return 0;
}

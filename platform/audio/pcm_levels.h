#pragma once
// Levels of a recorded mix: 16-bit interleaved samples as SDL's disk audio driver writes them.
#include <cstdint>
#include <string>
#include <vector>

namespace rd {

/// What a recording holds, as a sound engineer would read it off a meter.
struct PcmLevels {
  /// Length in seconds.
  double seconds = 0;
  /// Highest sample magnitude, in dB below full scale (0 dBFS = 32768); -inf for silence.
  double peakDbfs = 0;
  /// Samples at full scale (32767 or -32768): where the mix clipped.
  long long clipped = 0;
  /// Runs of clipped samples more than 0.1 s apart from each other.
  int bursts = 0;
  /// Level of the whole recording (root mean square), dBFS.
  double rmsDbfs = 0;
};

/// Measures interleaved samples of `channels` channels at `rate` samples per second.
PcmLevels MeasurePcm(const std::vector<std::int16_t>& samples, int channels, int rate);
/// Reads a raw little-endian 16-bit file; false with `error` set when it cannot be read.
bool ReadPcmFile(const std::string& path, std::vector<std::int16_t>& samples, std::string& error);

}  // namespace rd

#pragma once
// The mix's last stage: makes up the headroom the sources are mixed with and holds the peaks
// under a ceiling, so effects that coincide never clip.
#include <cstdint>

namespace rd {

/// A peak limiter for interleaved 16-bit stereo: instant attack (no sample ever passes the
/// ceiling), smooth release.
class Limiter {
 public:
  /// `makeup`: gain applied before limiting (the mix is made `1 / makeup` quieter so that it
  /// cannot saturate on the way); `ceiling`: the highest output magnitude, 0..1 of full scale;
  /// `releaseSeconds`: time for the gain to come most of the way back after a peak.
  Limiter(float makeup, float ceiling, float releaseSeconds, int rate);
  /// Processes `frames` frames of two channels in place.
  void Process(std::int16_t* samples, int frames);
  /// The gain reduction in effect now (1: none).
  float gain() const { return gain_; }

 private:
  float makeup_, ceiling_, release_;
  float gain_ = 1.0f;
};

}  // namespace rd

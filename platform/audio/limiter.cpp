#include "platform/audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace rd {

Limiter::Limiter(float makeup, float ceiling, float releaseSeconds, int rate)
    : makeup_(makeup), ceiling_(ceiling * 32767.0f) {
  // One-pole smoothing: after `releaseSeconds` the gain has come back by 1 - 1/e.
  release_ = 1.0f - std::exp(-1.0f / (std::max(releaseSeconds, 0.001f) * static_cast<float>(std::max(rate, 1))));
}

void Limiter::Process(std::int16_t* s, int frames) {
  for (int i = 0; i < frames; ++i) {
    float l = static_cast<float>(s[2 * i]) * makeup_;
    float r = static_cast<float>(s[2 * i + 1]) * makeup_;
    const float peak = std::max(std::fabs(l), std::fabs(r));
    const float wanted = peak > ceiling_ ? ceiling_ / peak : 1.0f;
    // Down at once, back up slowly: a coinciding burst is turned down for its length only.
    gain_ = wanted < gain_ ? wanted : gain_ + (wanted - gain_) * release_;
    l = std::clamp(l * gain_, -ceiling_, ceiling_);
    r = std::clamp(r * gain_, -ceiling_, ceiling_);
    s[2 * i] = static_cast<std::int16_t>(std::lround(l));
    s[2 * i + 1] = static_cast<std::int16_t>(std::lround(r));
  }
}

}  // namespace rd

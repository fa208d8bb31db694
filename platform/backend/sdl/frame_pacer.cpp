#include "platform/backend/sdl/frame_pacer.h"

#include <cstring>

namespace rd {

bool DriverSwapWaits(const char* driver) {
  return !(driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0));
}

void FramePacer::Start(bool swapWaits, double period) {
  swapWaits_ = swapWaits;
  period_ = period;
  next_ = 0;
}

double FramePacer::AfterSwap() {
  // At most one frame in flight: the one just queued. A second of waiting means the GPU is
  // stuck, not busy; go on rather than hang the game.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (previous_) {
    glClientWaitSync(previous_, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000ULL);
    glDeleteSync(previous_);
  }
  previous_ = fence;
  if (swapWaits_) return 0.0;

  const Uint64 freq = SDL_GetPerformanceFrequency();
  const Uint64 step = static_cast<Uint64>(period_ * static_cast<double>(freq));
  const Uint64 now = SDL_GetPerformanceCounter();
  // The first frame, or one behind by more than a frame (a stall), has taken its time
  // already: the beat starts afresh from it, without a further wait on top (after the
  // loading picture that wait would hold back the first game frame by a whole period),
  // and without racing to catch up.
  if (next_ == 0 || now > next_ + step) {
    next_ = now + step;
    return 0.0;
  }
  next_ += step;
  if (now < next_) {
    const Uint64 ms = (next_ - now) * 1000 / freq;
    if (ms > 0) {
      SDL_Delay(static_cast<Uint32>(ms));
      return static_cast<double>(SDL_GetPerformanceCounter() - now) * 1e3 / static_cast<double>(freq);
    }
  }
  return 0.0;
}

void FramePacer::Stop() {
  if (previous_) glDeleteSync(previous_);
  previous_ = nullptr;
}

}  // namespace rd

#pragma once
// Keeps the window's frames from running ahead of the GPU and the display.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

namespace rd {

/// Paces presented frames. Some drivers' swap returns at once and a swap interval "succeeds"
/// without waiting for anything (SDL's offscreen driver on Mesa): frames then pile up inside
/// the driver without bound, in memory and in latency. So each frame waits for the one before
/// it to finish on the GPU, and where the swap does not wait for the display, a timer keeps
/// to the frame period.
class FramePacer {
 public:
  /// `swapWaits`: the swap itself waits for the display; `period`: seconds per frame.
  void Start(bool swapWaits, double period);
  /// Right after the swap: fences this frame, waits for the previous one, then for the timer.
  /// Returns the milliseconds spent waiting for the timer.
  double AfterSwap();
  /// Drops the fence (before the GL context goes).
  void Stop();
  /// Drops the fence, as Stop does.
  ~FramePacer() { Stop(); }

  /// Whether the timer paces (the swap does not).
  bool timed() const { return !swapWaits_; }

 private:
  GLsync previous_ = nullptr;
  bool swapWaits_ = true;
  double period_ = 1.0 / 60.0;
  Uint64 next_ = 0;
};

/// Whether a swap on `driver` can wait for a display at all (offscreen and dummy have none).
bool DriverSwapWaits(const char* driver);

}  // namespace rd

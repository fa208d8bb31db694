#pragma once
// The windowed backend's entry point (SDL2 + OpenGL), provided by platform/backend/sdl.
#include <functional>
#include <string>

#include "platform/scene/engine.h"

namespace rd {

/// How the window run goes.
struct WindowOptions {
  /// Window width in pixels (scaled to the display when `fitDisplay`).
  int width = 540;
  /// Window height in pixels.
  int height = 960;
  /// When set: draw frames until `frames` have run (or the script ended), save a PNG, exit.
  std::string screenshotPath;
  /// Frames to run before stopping; negative means until the window closes.
  long long frames = -1;
  /// Called once per frame before the engine's frame (scripts, the bot's bookkeeping);
  /// returning false ends the run (a replay that is over), after the last frame drawn.
  std::function<bool(Engine&)> beforeFrame;
  /// Ask for a GLES 3.0 context instead of desktop GL 3.3 core (RINGDROP_GLES=1 does too).
  bool gles = false;
  /// Frame time: fixed 1/60 s steps (screenshots, reproducible) or the clock's.
  bool fixedFrameTime = false;
  /// No waiting for the display between frames (benchmarks).
  bool noVsync = false;
  /// A player's window: `width` x `height` scaled to the display's density and kept on it,
  /// with a minimum size. Off for screenshots and tests, whose windows keep their exact size.
  bool fitDisplay = false;
  /// Where the window's size and place are kept between runs; empty: not kept.
  std::string placeFile;
};

/// Opens the window, runs frames until it is closed; returns the process exit code.
int RunWindowed(Engine& engine, const WindowOptions& options);

}  // namespace rd

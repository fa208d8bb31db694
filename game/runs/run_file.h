#pragma once
// A recorded run: everything a run of "Main" took from outside the simulation, so the
// game's own headless simulation can play it again and reach the same score.
//
// The file is little-endian binary, versioned, and small: the start state is about a
// hundred bytes and a frame costs one byte when nothing changed, five while a finger
// drags and four more when the frame time varies (a window's clock).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/persist/Sohraniatel.h"
#include "platform/core/math.h"
#include "platform/core/random.h"
#include "platform/input/input.h"

namespace runs {

/// Bytes of a file's start, to tell a run file from anything else.
inline constexpr char kMagic[4] = {'R', 'D', 'R', 'N'};
/// The layout version this build writes and reads.
inline constexpr std::uint16_t kFormatVersion = 1;
/// Most frames a run may hold (20 minutes at 60 frames a second); longer runs are not kept.
inline constexpr std::uint32_t kMaxFrames = 72'000;
/// Largest file the reader accepts.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

/// The build whose simulation made a run; another build's run does not replay.
std::string BuildId();

/// One frame: the clock time it lasted, app pauses around it, and the pointer as the game read it.
struct Frame {
  float seconds = 0.0f;
  /// Pause (true) and resume (false) notices before the frame began.
  std::vector<bool> pausesBefore;
  /// Those that came while the frame read its input (a script's).
  std::vector<bool> pausesDuring;
  /// A confirm key pressed the screen's main button in this frame.
  bool confirm = false;
  /// Window size in pixels when the frame began (the canvas maps the pointer through it).
  int viewportWidth = 0;
  int viewportHeight = 0;
  rd::Input::Seen pointer;
};

/// The state a run began from.
struct Start {
  /// The save file's record at the run's start; none when there was no readable file.
  std::optional<persist::Sohraniatel> record;
  rd::Random::Position random;
  double gameTime = 0.0;
  long long frameCount = 0;
  float timeScale = 1.0f;
  std::int64_t clockTicks = 0;
  std::string language;
  bool reachable = true;
};

/// A whole run.
struct Run {
  std::string build;
  Start start;
  std::vector<Frame> frames;
  /// `Server.Score` when the level was completed.
  std::int64_t score = 0;
};

/// The file's bytes.
std::vector<std::uint8_t> Encode(const Run& run);
/// Reads a file; on failure, nullopt and one line saying what and at which byte.
std::optional<Run> Decode(const std::vector<std::uint8_t>& bytes, std::string& error);

/// Rings the tower of `level` has for a player who came there level by level.
int RingsForLevel(int level);

}  // namespace runs

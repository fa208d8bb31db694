// A run played in a window, on the clock's own frame times with the renderer and the
// mixer in place, replays headless to the same score on the same frame: what the board
// checks of every run a player sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "game/bot/AutoPlayer.h"
#include "game/runs/recorder.h"
#include "game/runs/replay.h"
#include "harness/harness.h"
#include "platform/backend/window.h"

namespace rd {
namespace {

TEST(WindowRun, ReplaysHeadlessToItsScore) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::Harness h(3);
  bot::Settings settings;
  settings.levels = 1;
  settings.out = std::tmpfile();
  bot::Install(h.engine(), settings);
  std::optional<runs::FinishedRun> done;
  runs::RunRecorder::OnFinished() = [&](const runs::FinishedRun& r) {
    if (!done) done = r;
  };
  ASSERT_TRUE(h.Load("Main"));
  WindowOptions o;
  o.frames = 20'000;
  o.beforeFrame = [&](Engine&) { return !done; };
  EXPECT_EQ(RunWindowed(h.engine(), o), 0);
  runs::RunRecorder::OnFinished() = nullptr;
  std::fclose(settings.out);
  ASSERT_TRUE(done) << "the bot did not complete the level in the window";
  runs::ReplayResult r = runs::Replay(done->bytes);
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.score, done->score);
}

}  // namespace
}  // namespace rd

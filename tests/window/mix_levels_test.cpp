// The sound mix never clips: SDL's disk driver records what the game plays, and the recording
// is measured. Several of the loudest effects at once, in process, and a bot's session of the
// game itself.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>

#include "harness/harness.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/pcm_levels.h"
#include "platform/backend/sdl/mixer_audio.h"
#include "window/window_test_util.h"

namespace rd {
namespace {

PcmLevels Measure(const std::string& path) {
  std::vector<std::int16_t> samples;
  std::string error;
  EXPECT_TRUE(ReadPcmFile(path, samples, error)) << error;
  return MeasurePcm(samples, 2, 44100);
}

TEST(MixLevels, TheLoudestEffectsAllAtOnceOverTheMusicStayUnderTheCeiling) {
  test::TempDir dir;
  const std::string file = dir.path() + "/mix.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_EQ(SDL_Init(0), 0);
  {
    test::Harness h;
    h.LoadEmpty();
    auto audio = std::make_shared<MixerAudio>();
    std::string note;
    ASSERT_TRUE(audio->Open(note)) << note;
    EXPECT_EQ(audio->driver(), "disk");
    EXPECT_NE(note.find("disk driver, written to " + file), std::string::npos) << note;
    EXPECT_EQ(note.find("silent"), std::string::npos) << "the disk driver writes the sound: " << note;
    EXPECT_FALSE(audio->silent());
    h.engine().RemoveStandIn(StandIn::Sound);
    h.engine().AddSystem(audio);
    // Every effect at full level in the same frame, over the music at full level: far more
    // than the game ever starts at once.
    for (const char* clip : {"MainTheme", "Crash", "Win", "DoneRing", "Cristal", "Error", "Platform", "BallMusic00",
                             "BallMusic07", "BallMusic15"}) {
      auto* s = h.scene().CreateObject(clip)->AddComponent<AudioSource>();
      s->clip = clip;
      s->music = std::string(clip) == "MainTheme";
      s->Play();
    }
    for (int i = 0; i < 150; ++i) {  // about 1.5 s of sound
      h.Step();
      SDL_Delay(10);
    }
    h.engine().RemoveSystem<MixerAudio>();
  }
  SDL_Quit();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  PcmLevels l = Measure(file);
  EXPECT_GT(l.seconds, 0.5);
  EXPECT_EQ(l.clipped, 0);
  EXPECT_LE(l.peakDbfs, -0.9);
  EXPECT_GT(l.peakDbfs, -4.0) << "loud, and held at the ceiling rather than turned down for good";
}

TEST(MixLevels, ABotSessionOfTheGameRecordedThroughTheDiskDriverNeverClips) {
  test::TempDir dir;
  const std::string file = dir.path() + "/session.raw";
  test::ProcessResult r =
      test::RunGameWindowed({"--autoplay", "--frames", "900", "--seed", "3", "--data-dir", dir.path() + "/data"},
                            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("disk driver, written to"), std::string::npos) << r.err;
  PcmLevels l = Measure(file);
  EXPECT_GT(l.seconds, 2.0);
  EXPECT_GT(l.rmsDbfs, -40.0) << "the session's music and effects are in the recording";
  EXPECT_EQ(l.clipped, 0);
  EXPECT_LE(l.peakDbfs, -0.9);
}

}  // namespace
}  // namespace rd

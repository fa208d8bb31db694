// Sound over SDL_mixer on SDL's dummy driver (no sound card needed): sources start, pause,
// seek and end as the game asks, and music positions are exact.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>

#include "harness/harness.h"
#include "platform/audio/audio_source.h"
#include "platform/backend/sdl/mixer_audio.h"

namespace rd {
namespace {

class MixerAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(0), 0);
    h_.LoadEmpty();
    audio_ = std::make_shared<MixerAudio>();
    std::string note;
    ASSERT_TRUE(audio_->Open(note)) << note;
    EXPECT_TRUE(audio_->silent());
    h_.engine().RemoveStandIn(StandIn::Sound);
    h_.engine().AddSystem(audio_);
  }
  void TearDown() override {
    h_.engine().RemoveSystem<MixerAudio>();
    audio_.reset();
    SDL_Quit();
  }
  AudioSource* Source(const std::string& clip, bool music, bool loop) {
    GameObject* o = h_.scene().CreateObject(clip);
    auto* s = o->AddComponent<AudioSource>();
    s->clip = clip;
    s->music = music;
    s->loop = loop;
    return s;
  }
  /// Steps frames, letting real time pass so the mixer's thread plays on.
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      h_.Step();
      SDL_Delay(5);
    }
  }

  test::Harness h_;
  std::shared_ptr<MixerAudio> audio_;
};

TEST_F(MixerAudioTest, MusicSeeksExactlyAndPausesWhereItIs) {
  AudioSource* music = Source("MainTheme", true, true);
  music->SetTime(12.5f);
  music->Play();
  h_.Step();
  EXPECT_TRUE(music->isPlaying());
  EXPECT_GE(music->time(), 12.5f);
  EXPECT_LT(music->time(), 13.0f);
  Run(10);
  float before = music->time();
  EXPECT_GE(before, 12.5f);
  music->Pause();
  h_.Step();
  float paused = music->time();
  EXPECT_GE(paused, before);
  Run(10);
  EXPECT_EQ(music->time(), paused);  // a paused source holds its position exactly
  // Seeking while paused moves the position; playing goes on from there.
  music->SetTime(3.25f);
  h_.Step();
  EXPECT_EQ(music->time(), 3.25f);
  music->Play();
  Run(3);
  EXPECT_GE(music->time(), 3.25f);
  EXPECT_LT(music->time(), 4.5f);
  // Mute silences without stopping or touching the volume.
  music->mute = true;
  Run(3);
  EXPECT_TRUE(music->isPlaying());
  EXPECT_EQ(music->volume, 1.0f);
}

TEST_F(MixerAudioTest, StoppedMusicStartsAgainFromTheBeginning) {
  AudioSource* music = Source("MainTheme", true, true);
  music->SetTime(12.5f);
  music->Play();
  Run(3);
  ASSERT_GE(music->time(), 12.5f);
  music->Stop();
  Run(3);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_EQ(music->time(), 0.0f) << "the mixer's position does not come back";
  music->Play();
  Run(3);
  EXPECT_TRUE(music->isPlaying());
  EXPECT_LT(music->time(), 1.5f);
}

TEST_F(MixerAudioTest, AnotherMusicSourceTakesTheSlotAndStartsWhereItWasSet) {
  // A reloaded scene's music: a new source set to the stored position before it plays.
  AudioSource* first = Source("MainTheme", true, true);
  first->Play();
  Run(2);
  AudioSource* second = Source("MainTheme", true, true);
  second->SetTime(20.0f);
  second->Play();
  first->Pause();
  h_.Step();
  EXPECT_GE(second->time(), 20.0f);
  EXPECT_LT(second->time(), 20.5f);
}

TEST_F(MixerAudioTest, EffectsEndByThemselvesAndCanBePlayedAgain) {
  AudioSource* click = Source("Click", false, false);
  click->Play();
  h_.Step();
  EXPECT_TRUE(click->isPlaying());
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {  // at most a few seconds of real time
    Run(1);
    ended = !click->isPlaying();
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(click->time(), 0.0f);
  click->Play();
  h_.Step();
  EXPECT_TRUE(click->isPlaying());
  // An effect on a hidden object pauses; shown again, it goes on.
  click->gameObject()->SetActive(false);
  h_.Step();
  EXPECT_TRUE(click->isPlaying());  // the source still wants to play
  click->gameObject()->SetActive(true);
  h_.Step();
  EXPECT_TRUE(click->isPlaying());
}

// Decoding a clip at its first play cost a frame of play a millisecond or two: the effects
// the scene holds, shown or hidden, are decoded one a frame before anything plays them.
TEST_F(MixerAudioTest, TheScenesEffectsAreDecodedOneAFrameBeforeTheyPlay) {
  Source("Click", false, false);
  Source("Crash", false, false)->gameObject()->SetActive(false);
  Source("Win", false, false);
  Source("Click", false, false);  // a second source of a clip: decoded once
  Source("MainTheme", true, true);
  auto decoded = [&] {
    return audio_->EffectDecoded("Click") + audio_->EffectDecoded("Crash") + audio_->EffectDecoded("Win");
  };
  h_.Step();
  EXPECT_EQ(decoded(), 1);
  h_.Step();
  h_.Step();
  EXPECT_EQ(decoded(), 3);
  EXPECT_FALSE(audio_->EffectDecoded("MainTheme")) << "music streams";
}

TEST_F(MixerAudioTest, AClipThatIsMissingEndsAtOnce) {
  AudioSource* none = Source("NoSuchClipAnywhere", false, false);
  none->Play();
  h_.Step();
  EXPECT_FALSE(none->isPlaying());
  AudioSource* noMusic = Source("NoSuchMusicAnywhere", true, true);
  noMusic->Play();
  h_.Step();
  EXPECT_FALSE(noMusic->isPlaying());
}

}  // namespace
}  // namespace rd

/*
 * Checks the length reader for Ogg Vorbis files and the sound system that plays without a device.
 * The length tests work on file bytes alone. The others set up sources in an empty scene, call
 * Play, Pause or Stop, and step frames of 1/60 s to see the position move. What was played is read
 * back from the list kept by the HeadlessAudio system.
 */
#include "platform/audio/headless_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "harness/harness.h"
#include "platform/core/log.h"
#include "platform/scene/loader.h"

namespace rd::test {
namespace {

// A missing file reads as an empty string, which the length reader must refuse, so a lost clip
// fails the test.
std::string ReadClip(const std::string& name) {
  std::ifstream in(AssetDirectory() + "/audio/" + name + ".ogg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OggLengthTest, ReadsTheLengthsOfTheShippedClips) {
  // Lengths as assets/audio/README.md lists them.
  for (auto [name, seconds] :
       {std::pair{"MainTheme", 38.4}, std::pair{"Click", 0.07}, std::pair{"Win", 2.7}, std::pair{"BallMusic07", 0.9}}) {
    auto len = OggVorbisSeconds(ReadClip(name));
    ASSERT_TRUE(len) << name;
    // The tolerance covers the rounding of the listed lengths.
    EXPECT_NEAR(*len, seconds, 0.05) << name;
  }
}

TEST(OggLengthTest, RefusesWhatIsNotAWholeVorbisFile) {
  std::string good = ReadClip("Click");
  // Makes the cuts and the write at offset 28 below valid for this clip.
  ASSERT_GT(good.size(), 200u);
  EXPECT_FALSE(OggVorbisSeconds(""));
  EXPECT_FALSE(OggVorbisSeconds("RIFF....WAVEfmt "));
  // The fixed part of an Ogg page header is 27 bytes, so 20 can't hold it.
  EXPECT_FALSE(OggVorbisSeconds(good.substr(0, 20))) << "cut inside the first page header";
  EXPECT_FALSE(OggVorbisSeconds(good.substr(0, good.size() - 5))) << "cut inside the last page";
  std::string notVorbis = good;
  // With one segment in the first page, its header takes 27 + 1 bytes and the packet starts at
  // offset 28.
  notVorbis[28] = 'X';  // the identification header's "vorbis"
  EXPECT_FALSE(OggVorbisSeconds(notVorbis));
}

class HeadlessAudioTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with a null audio pointer.
  void SetUp() override {
    h.LoadEmpty();
    audio = h.engine().GetSystem<HeadlessAudio>();
    ASSERT_NE(audio, nullptr);
  }
  AudioSource* Source(const char* name, const char* clip, bool loop = false) {
    auto* s = h.scene().CreateObject(name)->AddComponent<AudioSource>();
    s->clip = clip;
    s->loop = loop;
    return s;
  }
  Harness h;
  HeadlessAudio* audio = nullptr;
};

TEST_F(HeadlessAudioTest, AClipStopsAtItsEndAndPlaysAgainFromTheStart) {
  AudioSource* s = Source("Win", "Win");
  h.Step();
  s->Play();
  h.Step(60);  // 1 s
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 1.0f, 1e-4);
  // 60 + 120 frames make 3 s, beyond the clip's end.
  h.Step(120);  // past 2.7 s
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0.0f);
  s->Play();
  EXPECT_EQ(s->time(), 0.0f);
  // Six frames are 0.1 s, counted from the new start.
  h.Step(6);
  EXPECT_NEAR(s->time(), 0.1f, 1e-4);
  s->Pause();
  h.Step(60);
  EXPECT_NEAR(s->time(), 0.1f, 1e-4) << "a paused source keeps its position";
}

TEST_F(HeadlessAudioTest, StopRewindsSoTheNextPlayStartsFromTheBeginning) {
  AudioSource* s = Source("Win", "Win");
  h.Step();
  s->Play();
  h.Step(60);
  ASSERT_NEAR(s->time(), 1.0f, 1e-4);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0.0f);
  h.Step(30);
  EXPECT_EQ(s->time(), 0.0f) << "a stopped source does not run on";
  s->Play();
  h.Step(6);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.1f, 1e-4);
  // Stop rewinds the position but leaves the count of plays alone.
  EXPECT_EQ(s->playCount(), 2);
}

TEST_F(HeadlessAudioTest, MusicLoopsAndRunsOnClockTimeWhateverTheTimeScale) {
  AudioSource* music = Source("MainTheme", "MainTheme", true);
  h.Step();
  music->SetTime(38.0f);
  music->Play();
  h.engine().time.timeScale = 0.0f;  // the game paused: sound is not slowed
  h.Step(60);
  EXPECT_TRUE(music->isPlaying());
  double len = *audio->ClipLength("MainTheme");
  // One second on from 38 s is 39 s; with a length near 38.4 s that wraps to about 0.6 s.
  EXPECT_NEAR(music->time(), std::fmod(39.0, len), 1e-3);
  EXPECT_LT(music->time(), len);
}

TEST_F(HeadlessAudioTest, RecordsEachPlayWithTheVolumeAndMuteOfThatMoment) {
  AudioSource* win = Source("Win", "Win");
  AudioSource* click = Source("Click", "Click");
  h.Step();
  win->volume = 0.25f;
  win->Play();
  // The first entry must still say 0.25, which shows that the volume is taken when Play is called.
  win->volume = 1.0f;  // a fade that starts right after the play
  click->mute = true;
  click->Play();
  // One frame between the two clicks gives their entries neighbouring frame numbers.
  h.Step();
  click->Play();
  ASSERT_EQ(audio->PlayedClips().size(), 3u);
  const PlayedClip& first = audio->PlayedClips()[0];
  EXPECT_EQ(first.clip, "Win");
  EXPECT_EQ(first.object, "Win");
  EXPECT_EQ(first.volume, 0.25f);
  EXPECT_FALSE(first.mute);
  EXPECT_TRUE(audio->PlayedClips()[1].mute);
  EXPECT_EQ(audio->PlayedClips()[2].frame, audio->PlayedClips()[1].frame + 1);
}

TEST_F(HeadlessAudioTest, AMissingClipIsLoggedOnceAndEndsAtOnce) {
  std::vector<std::string> lines;
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  AudioSource* s = Source("Ghost", "NoSuchSound");
  h.Step();
  for (int i = 0; i < 3; ++i) {
    s->Play();
    h.Step(2);
    EXPECT_FALSE(s->isPlaying());
  }
  // The sink refers to the local list, so it is taken out before that list goes away. The checks
  // before this line are non-fatal and can't skip it.
  Log::SetSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "audio: no clip " + AssetDirectory() + "/audio/NoSuchSound.ogg");
}

TEST_F(HeadlessAudioTest, AWindowedRunCanTakeItsPlace) {
  AudioSource* s = Source("Click", "Click");
  h.Step();
  ASSERT_TRUE(h.engine().RemoveStandIn(StandIn::Sound));
  EXPECT_EQ(h.engine().GetSystem<HeadlessAudio>(), nullptr);
  s->Play();  // nothing records it and nothing crashes
  // Half a second is far longer than the 0.07 s clip, so it would have ended if something still
  // advanced it.
  h.Step(30);
  EXPECT_TRUE(s->isPlaying()) << "no one advances it now";
  EXPECT_FALSE(h.engine().RemoveStandIn(StandIn::Sound));
}

}  // namespace
}  // namespace rd::test

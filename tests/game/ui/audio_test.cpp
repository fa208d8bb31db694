// Audio on a bare manager object: mute rules, vibration, the win fade.
#include <gtest/gtest.h>

#include <vector>

#include "game/persist/SaveLoad.h"
#include "game/ui/Audio.h"
#include "harness/harness.h"
#include "platform/scene/scene.h"

namespace {

// Puts SaveLoad and Audio on one object and gives Audio a separate source for every slot. Tests
// change the settings directly on the SaveLoad component and then call Audio, so no save file is
// involved.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.LoadEmpty();
    manager = h.scene().CreateObject("Manager");
    save = manager->AddComponent<SaveLoad>();
    audio = manager->AddComponent<Audio>();
    auto src = [&](const char* name) {
      rd::GameObject* o = h.scene().CreateObject(name, manager);
      return o->AddComponent<rd::AudioSource>();
    };
    audio->MainTheme = src("MainTheme");
    audio->DoneRing = src("DoneRing");
    audio->Crash = src("Crash");
    audio->Win = src("Win");
    audio->Error = src("Error");
    audio->Platform = src("Platform");
    audio->Cristal = src("Cristal");
    audio->Click = src("Click");
    for (auto& b : audio->BallMusic) b = src("BallMusic");
    // One frame lets the components run their start-up code with the sources already assigned.
    h.Step();
  }
  // Everything the sound setting governs. MainTheme is left out because it follows the music
  // setting.
  std::vector<rd::AudioSource*> Sounds() const {
    std::vector<rd::AudioSource*> v = {audio->DoneRing.get(), audio->Crash.get(),    audio->Win.get(),
                                       audio->Error.get(),    audio->Platform.get(), audio->Cristal.get(),
                                       audio->Click.get()};
    for (auto& b : audio->BallMusic) v.push_back(b.get());
    return v;
  }

  rd::test::Harness h;
  rd::GameObject* manager = nullptr;
  SaveLoad* save = nullptr;
  Audio* audio = nullptr;
};

TEST_F(AudioTest, MuteRulesFollowTheTwoSettingsAndTouchNothingElse) {
  struct Case {
    bool offMusic, offSound;
  };
  // The last case repeats the first, to show that both mutes are lifted again after they were on.
  for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    save->OffMusicLoad = c.offMusic;
    save->OffSoundLoad = c.offSound;
    // Volume, position and playback are set anew in each pass, to values CheckMusicSound has no
    // reason to choose, so any write to them would show.
    audio->Win->volume = 0.25f;
    audio->MainTheme->SetTime(7.5f);
    audio->MainTheme->Play();
    audio->CheckMusicSound();
    EXPECT_EQ(audio->MainTheme->mute, c.offMusic);
    for (rd::AudioSource* s : Sounds()) EXPECT_EQ(s->mute, c.offSound) << s->gameObject()->name;
    EXPECT_TRUE(audio->MainTheme->isPlaying());  // muted music still plays
    EXPECT_EQ(audio->MainTheme->time(), 7.5f);
    EXPECT_EQ(audio->Win->volume, 0.25f);
  }
  // Seven named sounds and sixteen ball sources. A wrong count would mean that the loops above
  // checked fewer sources than intended.
  EXPECT_EQ(Sounds().size(), 7u + 16u);
}

TEST_F(AudioTest, VibroReachesTheDeviceOnlyWhileVibrationIsOn) {
  // Only the calls of 20 and 60 fall while vibration is on. The two in between are dropped and are
  // not delivered later, when the setting is switched back.
  audio->Vibro(20);
  save->OffVibroLoad = true;
  audio->Vibro(100);
  audio->Vibro(40);
  save->OffVibroLoad = false;
  audio->Vibro(60);
  EXPECT_EQ(h.device().vibrations, (std::vector<std::int64_t>{20, 60}));
}

TEST_F(AudioTest, WinCorTakesOneHundredAndOneVolumeStepsThirtyMillisecondsApart) {
  // The waits of the fade run on game time, so the scale is fixed at normal speed.
  h.engine().time.timeScale = 1.0f;
  // Record every volume the fade sets, frame by frame.
  std::vector<float> seen;
  audio->Win->volume = 0.5f;
  ASSERT_TRUE(audio->StartRoutine("WinCor"));
  // The routine runs up to its first wait inside StartRoutine, so the volume has already gone from
  // 0.5 to 1.0 here and counts as the first of the 101 values.
  seen.push_back(audio->Win->volume);
  double started = h.engine().time.time;
  double lastChange = started;
  for (int f = 0; f < 400; ++f) {
    h.Step();
    // Most frames fall inside a wait and leave the volume as it is, so only changes are recorded,
    // along with the time of the latest one.
    if (audio->Win->volume != seen.back()) {
      seen.push_back(audio->Win->volume);
      lastChange = h.engine().time.time;
    }
  }
  ASSERT_EQ(seen.size(), 101u);
  float expected = 1.0f;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], expected) << i;
    // Subtracting step by step repeats the rounding of the fade, which the exact comparison needs.
    // Computing 1 - 0.01 * i would round differently.
    expected -= 0.01f;
  }
  // A hundred float subtractions of 0.01 do not end exactly on zero but leave a tiny positive
  // rest.
  EXPECT_GT(seen.back(), 0.0f);
  EXPECT_LT(seen.back(), 1e-5f);
  // 100 waits of at least 0.03 s of game time between the first and the last value;
  // each wait ends on the first frame past it.
  EXPECT_GE(lastChange - started, 3.0 - 1e-4);
  EXPECT_LE(lastChange - started, 3.0 + 100 * rd::test::Harness::kFrameSeconds);
  EXPECT_EQ(h.scene().RoutineCount_(), 0u);
  // The volume stays near zero; the next fade begins again at 1.0.
  audio->StartRoutine("WinCor");
  EXPECT_EQ(audio->Win->volume, 1.0f);
}

// The routine still starts, but with sounds off it must not even set the volume to 1.0 first.
TEST_F(AudioTest, WinCorWithSoundsOffLeavesTheVolumeAlone) {
  save->OffSoundLoad = true;
  audio->Win->volume = 0.75f;
  ASSERT_TRUE(audio->StartRoutine("WinCor"));
  h.Step(300);
  EXPECT_EQ(audio->Win->volume, 0.75f);
}

// The setting matters only when the fade begins. Once running, the fade goes on lowering the
// volume of a source that is now muted.
TEST_F(AudioTest, SwitchingSoundsOffDuringTheFadeDoesNotStopIt) {
  audio->StartRoutine("WinCor");
  h.Step(30);
  save->OffSoundLoad = true;
  audio->CheckMusicSound();
  const float mid = audio->Win->volume;
  EXPECT_LT(mid, 1.0f);
  h.Step(30);
  EXPECT_LT(audio->Win->volume, mid);
  EXPECT_TRUE(audio->Win->mute);
}

}  // namespace

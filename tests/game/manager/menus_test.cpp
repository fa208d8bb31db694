// Second chance, the settings bar and its toggles, the store page and the ball panel,
// on the real Main scene.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "game/names.h"
#include "game/services/GPS.h"
#include "game/services/GPSControl.h"
#include "harness/main_game.h"
#include "platform/scene/engine.h"
#include "platform/services/ads.h"

namespace rd::test {
namespace {

// Compares rotations through the dot product of two unit quaternions. The absolute value is needed
// because q and -q are the same rotation. The limit of 1e-5 lets through a difference of about
// half a degree.
bool Near(const rd::Quaternion& a, const rd::Quaternion& b) {
  return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) > 1.0f - 1e-5f;
}

// Reaches game over without a real crash, so that the score and the camera height are known
// exactly when the menus are tested.
class Menus : public MainScene {
 public:
  /// A run at game over, as the ball leaves it: its remains in the scene, the ball gone.
  void DieAt(int score) {
    Press("StartButton");
    Die(score);
  }
  // Separate from DieAt for a second death in the same run, when StartButton is no longer there to
  // press. The score is set after the frame, so nothing in that frame can alter it.
  void Die(int score) {
    RemoveBall();
    h.Step();
    server->Score = score;
    rd::GameObject* remains = h.scene().CreateObject("DestroyBall");
    remains->tag = names::kDestroySphere;
    server->GameOver();
  }
  // Reads the enabled flag of the image rather than the active state of its object. A button
  // without an image counts as having no overlay.
  bool OverlayShown(const rd::Ref<rd::GameObject>& button) {
    auto* raw = button->GetComponentInChildren<rd::RawImage>(true);
    return raw && raw->enabled;
  }
  // Music, sound, vibration: the same order as in the expected rows and the saved flags below.
  std::array<bool, 3> Overlays() {
    return {OverlayShown(server->MusicButton), OverlayShown(server->SoundButton), OverlayShown(server->VibroButton)};
  }
  void OpenSettings() {
    // SettingButton toggles the bar, so it is pressed only while the bar is closed. A second press
    // would close it.
    if (!server->InfoSettingBool) Press("SettingButton");
  }
};

TEST_F(Menus, SecondChanceForgivesANegativeScoreLiftsTheCameraAndDropsANewBall) {
  Start();
  const float h0 = CameraY();
  const int segments = static_cast<int>(TowerPieces(names::kSegment).size());
  server->WhiteBar->fillAmount = 0.3f;
  server->DoneSegments = 3;
  DieAt(-5);
  ASSERT_TRUE(Shown(server->SecondChanceButton));
  Press("SecondChanceButton");
  EXPECT_EQ(server->Score, 0);
  EXPECT_EQ(server->ScoreTextGame->text, "0");
  EXPECT_EQ(CameraY(), h0 + 1.5f);
  EXPECT_FALSE(Shown(server->SecondChanceButton));
  EXPECT_FALSE(Shown(server->RestartButton));
  for (int i = 0; i <= 4; ++i) EXPECT_FALSE(Shown(server->SettingGui[i])) << i;
  EXPECT_TRUE(Shown(server->ObjectsInGame[4]));
  EXPECT_TRUE(Shown(server->ObjectsInGame[5]));
  EXPECT_FALSE(Shown(server->Hand));  // not shown again

  // The save platform: on the tower's axis, 2.5 under the height of the game over.
  rd::GameObject* root = h.scene().FindWithTag(names::kAllSegments);
  // The platform is looked up as the last child of the tower root, so it has to be the latest one
  // added.
  rd::GameObject* floor = root->transform()->GetChild(root->transform()->childCount() - 1)->gameObject();
  const rd::Vector3 sp = server->SavePlatform->transform()->position();
  // Measured from the lifted camera: 1.5 up and 4 down leave it 2.5 below h0.
  EXPECT_EQ(floor->transform()->localPosition(), (rd::Vector3{sp.x, (h0 + 1.5f) - 4.0f, sp.z}));
  EXPECT_TRUE(Near(floor->transform()->localRotation(), rd::Quaternion::Euler(90.0f, 0.0f, 0.0f)));
  std::vector<rd::GameObject*> balls = h.scene().FindAllWithTag(names::kBall);
  ASSERT_EQ(balls.size(), 1u);
  // 1.5 below the lifted camera, the same distance as at the start of a run, which brings it to
  // h0.
  EXPECT_EQ(balls[0]->transform()->position().y, h0);

  h.Step();
  EXPECT_EQ(h.scene().FindWithTag(names::kDestroySphere), nullptr);
  // Counters and bar as they were; the target too, so the camera glides back.
  EXPECT_EQ(server->CountTowersServer, 1);
  EXPECT_EQ(server->BarFloat, 10.0f);
  // The platform must not count as a tower segment, so the number of segments is unchanged.
  EXPECT_EQ(static_cast<int>(TowerPieces(names::kSegment).size()), segments);
  EXPECT_EQ(server->TargetCamera, h0);
  // A live ball could move the target further down and spoil the exact comparison at the end.
  RemoveBall();
  // 1.5 at 2 per game second: back 0.75 s of game time later.
  const int frames = static_cast<int>(std::ceil(0.75f / (1.3f * rd::test::Harness::kFrameSeconds)));
  // Game time runs 1.3 times as fast as frame time, and the count is rounded up so the glide is
  // over. With frames of 1/60 s, 0.75 / (1.3 / 60) is 34.6, so 35 frames. The camera has to stop
  // exactly on the target, not pass it.
  h.Step(frames);
  EXPECT_EQ(CameraY(), h0);
}

TEST_F(Menus, APositiveScoreIsKeptAndASecondDeathMakesNoNewOffer) {
  Start();
  DieAt(12);
  Press("SecondChanceButton");
  EXPECT_EQ(server->Score, 12);
  h.Step();
  // The run goes on after the second chance, so this is a second death in it and not a new start.
  Die(3);
  EXPECT_TRUE(Shown(server->RestartButton));
  EXPECT_FALSE(Shown(server->SecondChanceButton));
}

TEST_F(Menus, NoButtonWhileThePlacementIsNotReadyEvenAtALaterGameOver) {
  Start();
  rd::AdService::Get()->rewardedReady = false;
  DieAt(4);
  EXPECT_FALSE(Shown(server->SecondChanceButton));
  // Too late: the first game over used up the offer of this run although no button could be shown.
  rd::AdService::Get()->rewardedReady = true;
  server->GameOver();
  EXPECT_FALSE(Shown(server->SecondChanceButton));
}

TEST_F(Menus, EachTogglePressSavesAndRefreshesAllThreeOverlays) {
  Start();
  OpenSettings();
  EXPECT_EQ(Overlays(), (std::array<bool, 3>{false, false, false}));
  struct Step {
    const char* button;
    std::array<bool, 3> overlays;
    // All vibrations since Start, not just those of this step, so the single 40 stays in the later
    // rows.
    std::vector<std::int64_t> vibrations;
  };
  // Switching vibration on confirms with 40 ms; switching it off stays still.
  const Step steps[] = {
      {"MusicButton", {true, false, false}, {}},   {"SoundButton", {true, true, false}, {}},
      {"VibroButton", {true, true, true}, {}},     {"VibroButton", {true, true, false}, {40}},
      {"MusicButton", {false, true, false}, {40}}, {"SoundButton", {false, false, false}, {40}},
  };
  // The steps build on each other, as each press flips one setting and leaves the other two. Their
  // order in the table matters.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    Press(s.button);
    EXPECT_EQ(Overlays(), s.overlays);
    EXPECT_EQ(h.device().vibrations, s.vibrations);
    persist::Sohraniatel f = ReadFile();
    // An overlay means "switched off", so the saved Off flags match the overlays one to one.
    EXPECT_EQ((std::array<bool, 3>{f.OffMusicSave, f.OffSoundSave, f.OffVibroSave}), s.overlays);
    EXPECT_EQ(audio->MainTheme->mute, s.overlays[0]);
    // The sound flag mutes the crash and the ball sounds, and the music flag mutes the theme, each
    // without touching the other.
    EXPECT_EQ(audio->Crash->mute, s.overlays[1]);
    EXPECT_EQ(audio->BallMusic[15]->mute, s.overlays[1]);
    // Muting doesn't stop the theme: it plays on silently and is heard again from wherever it has
    // got to.
    EXPECT_TRUE(audio->MainTheme->isPlaying());
  }
}

TEST_F(Menus, AnOverlayChangedElsewhereIsRedrawnByTheNextPress) {
  Start();
  save->OffSoundLoad = true;  // as a loaded file would have it; the start-up draws no overlay
  EXPECT_EQ(Overlays(), (std::array<bool, 3>{false, false, false}));
  OpenSettings();
  // OpenSettings pressed SettingButton, not SoundButton, so any press that refreshes the overlays
  // picks up the changed flag.
  EXPECT_EQ(Overlays(), (std::array<bool, 3>{false, true, false}));
}

TEST_F(Menus, TheSettingsBarOpensAndClosesWithItsTwoClipsAndSavesEachTime) {
  Start();
  auto* anim = server->SettingBarImage->GetComponent<rd::Animator>();
  ASSERT_NE(anim, nullptr);
  EXPECT_FALSE(server->InfoSettingBool);
  // Deleted before each press, so a file found afterwards must have been written by that press.
  std::filesystem::remove(persist::SaveFilePath(h.dataDir()));
  Press("SettingButton");
  EXPECT_EQ(anim->currentClip(), "SettingBarOpen");
  EXPECT_TRUE(server->InfoSettingBool);
  EXPECT_TRUE(std::filesystem::exists(persist::SaveFilePath(h.dataDir())));
  std::filesystem::remove(persist::SaveFilePath(h.dataDir()));
  Press("SettingButton");
  EXPECT_EQ(anim->currentClip(), "SettingBarClose");
  EXPECT_FALSE(server->InfoSettingBool);
  EXPECT_TRUE(std::filesystem::exists(persist::SaveFilePath(h.dataDir())));
}

TEST_F(Menus, TheStorePageButtonOpensTheStorePage) {
  Start();
  Press("KommentButton");
  EXPECT_EQ(h.device().openedUrls, (std::vector<std::string>{GPS::store_page_url}));
}

TEST_F(Menus, TheBallPanelHidesTheFifteenAndRestoresThoseThatWereShown) {
  Start();
  DieAt(5);  // game over: a mix of shown and hidden elements, the offer shown
  std::array<bool, 15> before{};
  for (std::size_t i = 0; i < 15; ++i) before[i] = server->AllElementsForStore[i]->activeSelf();
  // Both kinds have to be present, or a panel that restored everything as shown, or as hidden,
  // would pass.
  EXPECT_NE(std::count(before.begin(), before.end(), true), 0);
  EXPECT_NE(std::count(before.begin(), before.end(), false), 0);
  OpenSettings();
  auto* anim = server->SettingBarImage->GetComponent<rd::Animator>();

  Press("BallPanelButton");
  // The bar was open, and opening the panel has to close it as well.
  EXPECT_EQ(anim->currentClip(), "SettingBarClose");
  EXPECT_FALSE(server->InfoSettingBool);
  EXPECT_TRUE(Shown(server->BallPanel));
  EXPECT_FALSE(Shown(server->SecondChanceButton));
  EXPECT_TRUE(Near(server->MainCamera->transform()->rotation(), rd::Quaternion::Euler(-85.0f, 0.0f, 0.0f)));
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_FALSE(server->AllElementsForStore[i]->activeSelf()) << i;
    // The state of each element is noted before it is hidden, and closing the panel restores from
    // these notes.
    EXPECT_EQ(server->StatusAllElementsForSore[i], before[i]) << i;
  }
  auto* gps = manager->GetComponent<GPSControl>();
  // Set by hand so that the reset on closing can be seen. The component may be absent, and then
  // this check is left out.
  if (gps) gps->OpenDashBoardBool = true;

  Press("CloseBallPanelButton");
  EXPECT_FALSE(Shown(server->BallPanel));
  EXPECT_FALSE(server->InfoSettingBool);
  EXPECT_TRUE(Near(server->MainCamera->transform()->rotation(), rd::Quaternion::Euler(24.0f, 0.0f, 0.0f)));
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(server->AllElementsForStore[i]->activeSelf(), before[i]) << i;
    // The notes are cleared once used, so the next opening begins without old ones.
    EXPECT_FALSE(server->StatusAllElementsForSore[i]) << i;
  }
  EXPECT_FALSE(Shown(server->SecondChanceButton));  // the offer is withdrawn for good
  if (gps) {
    EXPECT_FALSE(gps->OpenDashBoardBool);
  }
}

TEST_F(Menus, ClosingThePanelAlwaysTurnsTheCameraBackTo24) {
  Start();
  // An angle the game doesn't use here, turned about y too. Closing must set the fixed 24 degrees
  // rather than bring this one back.
  server->MainCamera->transform()->SetEulerAngles({10.0f, 5.0f, 0.0f});
  Press("BallPanelButton");
  Press("CloseBallPanelButton");
  EXPECT_TRUE(Near(server->MainCamera->transform()->rotation(), rd::Quaternion::Euler(24.0f, 0.0f, 0.0f)));
}

}  // namespace
}  // namespace rd::test

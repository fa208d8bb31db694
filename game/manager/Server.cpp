/*
 * Runs one play of the level, from scene load to the reload that ends it, on state shared through
 * the saved fields and its own public counters. Start-up loads the save, fills the texts, chooses
 * between start screen and direct play, then picks a colour and builds the rings. During play the
 * ring pieces and floors write the score, the ring counters and a camera flag, and the per-frame
 * update turns camera flags into a glide. Restart and next level save a flag and the music
 * position, then load the scene again, where start-up reads them back.
 */
#include "game/manager/Server.h"

#include <string>

#include "game/economy/Store.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/services/AdsCotrol.h"
#include "game/services/GPS.h"
#include "game/services/GPSControl.h"
#include "game/ui/Audio.h"
#include "game/ui/Localizator.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"

namespace {

// Game time runs 1.3 times as fast as real time. ContinueGame restores this same value after a
// pause.
constexpr float kTimeScale = 1.3f;

void Show(const rd::Ref<rd::GameObject>& o, bool visible) {
  if (o) o->SetActive(visible);
}

// Both ends are included: 0 to 5 switches six objects. The last index must stay below N.
template <std::size_t N>
void ShowRange(const std::array<rd::Ref<rd::GameObject>, N>& a, int from, int to, bool visible) {
  for (int i = from; i <= to; ++i) Show(a[static_cast<std::size_t>(i)], visible);
}

void SetText(const rd::Ref<rd::Text>& t, int value) {
  if (t) t->text = std::to_string(value);
}

void PlaySource(const rd::Ref<rd::AudioSource>& s) {
  if (s) s->Play();
}

// The overlay of a toggle: the first raw image on the button or below it.
void ShowOverlay(const rd::Ref<rd::GameObject>& button, bool off) {
  if (!button) return;
  // The overlay marks an option as switched off, so it takes the saved "off" flag unchanged.
  if (auto* overlay = button->GetComponentInChildren<rd::RawImage>(true)) overlay->enabled = off;
}

}  // namespace

// --- start-up and game flow -------------------------------------------------------------

void Server::OnCreate() {
  engine().time.timeScale = kTimeScale;
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // Has to come first: the texts, the choice of start screen and the rings all depend on the saved
  // fields.
  save->Load();
  if (!save->SaveOldInfoLoad) save->SaveOldInfoFunc();

  // The target begins at the camera's own height, so Update leaves the camera still until a flag
  // asks for a descent.
  TargetCamera = MainCamera->transform()->position().y;

  if (auto* lang = gameObject()->GetComponent<Localizator>()) lang->CheckLang();
  // LevelLoad counts from 0: a saved 4 shows 5 as the current level and 6 as the next.
  SetText(LevelNowText, save->LevelLoad + 1);
  SetText(LevelNextText, save->LevelLoad + 2);
  SetText(ScoreTextGame, Score);
  if (auto* store = gameObject()->GetComponent<Store>()) store->CheckStore();
  auto* audio = gameObject()->GetComponent<Audio>();
  if (audio) audio->CheckMusicSound();
  CheckCristal();
  CheckRecord();

  // PlayGame clears both flags and saves, so closing the app in mid-run leads back to the start
  // screen.
  if (!save->NextLevelBoolLoad && !save->RestartGameBoolLoad) {
    // A cold start of the app: the start screen, the music from its beginning.
    ShowRange(ObjectsInGame, 0, 5, false);
    Show(GrayPanel, true);
    if (audio && audio->MainTheme) audio->MainTheme->SetTime(0.0f);
  } else {
    // The previous run ended with a restart or the next level: straight into play,
    // the music going on from where it was paused.
    ShowRange(ObjectsInGame, 0, 5, true);
    if (audio && audio->MainTheme) audio->MainTheme->SetTime(save->PlayMusicTimeLoad);
    PlayGame();
  }
  if (audio) PlaySource(audio->MainTheme);

  // Begins a chain: colour, level growth, obstacle odds, rings. The colour must be chosen before
  // the pieces are cloned, because their untouched look reads SegmentColor.
  RandomColorSegment();
  // Every run ends by loading this scene again: build it meanwhile, off the frames.
  engine().PrepareScene(std::string(names::kMainScene));
}

void Server::PlayGame() {
  ShowRange(ObjectsInGame, 0, 5, true);
  ShowRange(SettingGui, 0, 6, false);
  Show(StartButton, false);
  Show(GrayPanel, false);
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // The hand is shown on the first level only.
  if (save->LevelLoad == 0) Show(Hand, true);
  SpawnBall();
  // OnCreate has already read these flags by now. Left set, they would make the next cold start
  // skip the start screen.
  save->RestartGameBoolLoad = false;
  save->NextLevelBoolLoad = false;
  save->Save();
}

void Server::GameOver() {
  // The second chance is looked at once per run; after a later fall this block is skipped.
  if (!SecondChanceBool) {
    if (auto* ads = gameObject()->GetComponent<AdsCotrol>()) ads->SecondChanceButtonCheck();
    SecondChanceBool = true;
  }
  Show(RestartButton, true);
  // Elements 5 and 6 stay out of this screen; the end of a level shows them too, with the score on
  // 6.
  ShowRange(SettingGui, 0, 4, true);
  ShowRange(ObjectsInGame, 4, 5, false);
  if (auto* audio = gameObject()->GetComponent<Audio>()) {
    audio->Vibro(100);
    PlaySource(audio->Crash);
  }
  Show(Hand, false);
}

void Server::OnApplicationPause(bool /*paused*/) {
  // Pausing and resuming are handled alike; a menu screen (element 0 set visible) needs
  // no freezing.
  if (SettingGui[0] && SettingGui[0]->activeSelf()) return;
  // At scale 0 game time stands still, so the camera glide and the timed waits stop until
  // ContinueGame.
  engine().time.timeScale = 0.0f;
  Show(GrayPanel, true);
  Show(ContinueButton, true);
}

void Server::ContinueGame() {
  engine().time.timeScale = kTimeScale;
  Show(GrayPanel, false);
  Show(ContinueButton, false);
}

void Server::RestartGame() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // On the end-of-level screen the level has already been advanced: play it again.
  if (NextLevelButton && NextLevelButton->activeSelf()) save->LevelLoad -= 1;
  // Makes the reloaded scene go straight into play. The new scene learns of it through the save,
  // so it must be set before Save and LoadScene.
  save->RestartGameBoolLoad = true;
  if (auto* audio = gameObject()->GetComponent<Audio>(); audio && audio->MainTheme) {
    audio->MainTheme->Pause();
    // Read after the pause, so the saved position is the one where the music really stopped.
    save->PlayMusicTimeLoad = audio->MainTheme->time();
  }
  save->Save();
  engine().LoadScene(std::string(names::kMainScene));
}

void Server::NextLevel() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // The level is not advanced here: SaveParametrs has already done so when it showed the button.
  save->NextLevelBoolLoad = true;
  if (auto* audio = gameObject()->GetComponent<Audio>(); audio && audio->MainTheme) {
    audio->MainTheme->Pause();
    save->PlayMusicTimeLoad = audio->MainTheme->time();
  }
  save->Save();
  engine().LoadScene(std::string(names::kMainScene));
}

void Server::SaveParametrs() {
  // Raises the record before the save below, which would otherwise store the old one.
  CheckRecord();
  if (SettingGui[6])
    if (auto* t = SettingGui[6]->GetComponentInChildren<rd::Text>(true)) t->text = std::to_string(Score);
  ShowRange(SettingGui, 0, 6, true);
  Show(NextLevelButton, true);
  auto* save = gameObject()->GetComponent<SaveLoad>();
  save->LevelLoad += 1;
  // CheckStore ends by saving: that is what stores the new level and record.
  if (auto* store = gameObject()->GetComponent<Store>()) store->CheckStore();
  else save->Save();
}

// --- the tower ---------------------------------------------------------------------------

void Server::RandomColorSegment() {
  static constexpr rd::Color kColors[9] = {
      {1.0f, 0.34117648f, 0.13333334f, 1.0f},       {0.48235294f, 0.12156863f, 0.63529414f, 1.0f},
      {0.8980392f, 0.22352941f, 0.20784314f, 1.0f}, {0.11764706f, 0.53333336f, 0.8980392f, 1.0f},
      {0.0f, 0.5372549f, 0.48235294f, 1.0f},        {0.99215686f, 0.84705883f, 0.20784314f, 1.0f},
      {0.9843137f, 0.54901963f, 0.0f, 1.0f},        {0.7529412f, 0.7921569f, 0.2f, 1.0f},
      {0.4745098f, 0.33333334f, 0.28235295f, 1.0f},
  };
  // One colour for the whole run; the index must stay within 0 to 8.
  SegmentColor = kColors[rd::Random::Range(0, 9)];
  SegmentColor.a = 1.0f;
  CheckLevel();
}

void Server::CheckLevel() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (save->LevelLoad == 0) {
    // Level 0 puts the growth back to its beginning: one ring, with the next threshold at level 4.
    save->LevelMultipillerLoad = 4;
    save->CountTowersLoad = 1;
  }
  // An equality test at start-up only: the tower grows at the first run played exactly
  // at the threshold level.
  if (save->LevelLoad == save->LevelMultipillerLoad) {
    const int m = save->LevelMultipillerLoad;
    // Integer division gives thresholds about 1.75 times apart: 4 becomes 4 + 2 + 1 = 7, then 7 +
    // 3 + 1 = 11, then 18. As the threshold moves past the level, replaying that level does not
    // add another ring.
    save->LevelMultipillerLoad = m + m / 2 + m / 4;
    save->CountTowersLoad += 1;
    // A taller tower starts with rarer obstacles: 10 here, 9 once LetChance has run.
    LetChanceReset();
  }
  // The run counts down its own copy as floors break; the saved number is kept for the next start.
  CountTowersServer = save->CountTowersLoad;
  LetChance();
}

void Server::LetChanceReset() { gameObject()->GetComponent<SaveLoad>()->LetChanceLoad = 10; }

void Server::LetChance() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (save->LevelLoad == 0) LetChanceReset();
  // A segment gets an obstacle once in LetChanceLoad draws. Each start of the scene, restarts
  // included, lowers the number by one until it rests at 2, where every second segment has one on
  // average.
  if (save->LetChanceLoad > 2) save->LetChanceLoad -= 1;
  save->Save();
  // Comes last because new segments read LetChanceLoad when they decide on an obstacle.
  CreateRings();
}

void Server::CreateRings() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  rd::GameObject* root = scene().FindWithTag(names::kAllSegments);
  rd::Transform* parent = root ? root->transform() : nullptr;
  const rd::Vector3 s = Segment->transform()->position();
  const rd::Vector3 t = Tramplin->transform()->position();
  const rd::Vector3 p = Platform->transform()->position();
  // The bound is read again before each ring.
  for (int i = 1; i <= save->CountTowersLoad; ++i) {
    // Rings lie 2.5 apart: offsets 0, 2.5, 5 and so on below the templates.
    const float a = static_cast<float>(i - 1) * 2.5f;
    for (int k = 0; k < 10; ++k) {
      const int theta = k * 36;
      // Counts the pieces for the progress bar, which divides by it; counted from 0, three rings
      // give 30.
      BarFloat += 1.0f;
      rd::GameObject* piece;
      // The third piece (k = 2) is the ring's one trampoline; the other nine are colour segments.
      if (theta == 72) piece = scene().Clone(*Tramplin, {t.x, t.y - a, t.z}, rd::Quaternion::Euler(90.0f, 72.0f, 0.0f));
      else
        piece =
            scene().Clone(*Segment, {s.x, s.y - a, s.z}, rd::Quaternion::Euler(90.0f, static_cast<float>(theta), 0.0f));
      piece->transform()->SetParent(parent, false);
    }
    // Each floor goes 1 further down than its ring's offset: 1, 3.5 and 6 below the template for
    // the first three.
    rd::GameObject* floor =
        scene().Clone(*Platform, {p.x, p.y - (a + 1.0f), p.z}, rd::Quaternion::Euler(90.0f, 0.0f, 0.0f));
    floor->transform()->SetParent(parent, false);
  }
}

void Server::SpawnBall() {
  const rd::Vector3 b = Ball->transform()->position();
  const float cy = MainCamera->transform()->position().y;
  // The height follows the camera, not the template, so a ball given by a second chance appears
  // where the player is looking.
  scene().Clone(*Ball, {b.x, cy - 1.5f, b.z}, rd::Quaternion::Identity());
}

// --- score, progress and completion ----------------------------------------------------

void Server::BarControl() {
  if (!WhiteBar) return;
  // One scoring touch is one share of the bar: with 20 pieces each adds 0.05. The rings must have
  // been built first, or there is nothing to divide by.
  float f = WhiteBar->fillAmount + 1.0f / BarFloat;
  // Rounding in the repeated sums could otherwise carry the fill slightly past 1.
  WhiteBar->fillAmount = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

void Server::CreateInfoBonusText(float CoordX) {
  rd::GameObject* tmpl = BonusInfoTextGame->gameObject();
  const rd::Vector3 l = tmpl->transform()->localPosition();
  // Only x comes from the caller; height and depth stay those of the template.
  const rd::Vector3 at{CoordX, l.y, l.z};
  rd::GameObject* copy = scene().Clone(*tmpl, at, rd::Quaternion::Identity());
  rd::GameObject* canvas = scene().FindWithTag(names::kCanvas);
  copy->transform()->SetParent(canvas ? canvas->transform() : nullptr, false);
}

void Server::PassedTLevel() {
  // Reached from the floor that brings the ring count to 0. This is only the celebration: the
  // level number rises later, in SaveParametrs.
  ShowRange(ObjectsInGame, 0, 5, false);
  if (auto* audio = gameObject()->GetComponent<Audio>()) {
    PlaySource(audio->Win);
    audio->StartRoutine("WinCor");
  }
  rd::GameObject* copy = scene().Clone(*PassedText->gameObject(), {0, 0, 0}, rd::Quaternion::Identity());
  rd::GameObject* canvas = scene().FindWithTag(names::kCanvas);
  copy->transform()->SetParent(canvas ? canvas->transform() : nullptr, false);
  if (FierWorks) FierWorks->Play();
  Show(Hand, false);
}

void Server::CheckRecord() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // Changes the record in memory only; storing it is left to the caller.
  if (Score > save->RecordLoad) save->RecordLoad = Score;
  SetText(RecordText, save->RecordLoad);
}

void Server::CheckCristal() { SetText(CristalText, gameObject()->GetComponent<SaveLoad>()->CristalCountLoad); }

void Server::PlusLevel() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // Shows its effect at the next scene load, since the level texts and rings are made in OnCreate.
  save->LevelLoad += 1;
  save->Save();
}

void Server::ExtraMoney() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  save->CristalCountLoad += 10000;
  save->Save();
}

void Server::Update() {
  rd::Transform* cam = MainCamera->transform();
  if (CheckUp) {
    CheckUp = false;
    // Measured from where the camera is now, not from the old target, so a descent still under way
    // is replaced, not added to.
    TargetCamera = cam->position().y - 1.0f;
    if (Stars) Stars->Play();
  }
  if (CheckUpPlatform) {
    CheckUpPlatform = false;
    // With the camera at 9.4 on its way to 9, a broken floor sets the target to 7.9.
    TargetCamera = cam->position().y - 1.5f;
    // The effects follow the tower down; their depth goes to 0.
    for (rd::ParticleSystem* fx : {Stars.get(), FierWorks.get()}) {
      if (!fx) continue;
      const rd::Vector3 q = fx->transform()->position();
      // The effects drop by the distance between two rings, so they keep their place relative to
      // the next one.
      fx->transform()->SetPosition({q.x, q.y - 2.5f, 0.0f});
    }
  }
  const rd::Vector3 c = cam->position();
  // The exact comparison works because MoveTowards ends on the target itself. At 2 units per
  // second a drop of 1.5 takes 0.75 s of game time.
  if (TargetCamera != c.y)
    cam->SetPosition(rd::Vector3::MoveTowards(c, {c.x, TargetCamera, c.z}, 2.0f * engine().time.deltaTime));
}

// Lowers the camera by 1 in all, in ten steps of 0.1 with 0.05 s of game time after each.
rd::Routine Server::UpMainCameraCor() {
  for (int i = 0; i < 10; ++i) {
    if (MainCamera) {
      rd::Transform* cam = MainCamera->transform();
      const rd::Vector3 c = cam->position();
      cam->SetPosition({c.x, c.y - 0.1f, c.z});
    }
    rd::Log::Line("1");
    co_await rd::WaitForSeconds{0.05f};
  }
}

// --- second chance --------------------------------------------------------------------

void Server::SecondChanseAds() { SecondChance(); }

void Server::SecondChance() {
  if (rd::GameObject* remains = scene().FindWithTag(names::kDestroySphere)) scene().Destroy(remains);
  // Only a negative score is forgiven; a positive one is carried on.
  if (Score < 0) {
    Score = 0;
    SetText(ScoreTextGame, Score);  // writes "0"
  }
  rd::Transform* cam = MainCamera->transform();
  const rd::Vector3 c = cam->position();
  // TargetCamera is left alone, so Update glides the camera back down: from a rest at 10 it jumps
  // to 11.5, then returns to 10.
  cam->SetPosition({c.x, c.y + 1.5f, c.z});
  Show(SecondChanceButton, false);
  Show(RestartButton, false);
  // The same two ranges GameOver switched, set back the other way.
  ShowRange(SettingGui, 0, 4, false);
  ShowRange(ObjectsInGame, 4, 5, true);
  const rd::Vector3 s = SavePlatform->transform()->position();
  // Read after the raise: with the camera at 11.5 the floor is cloned at height 7.5 and the ball
  // at 10.
  const float h = cam->position().y;
  rd::GameObject* floor = scene().Clone(*SavePlatform, {s.x, h - 4.0f, s.z}, rd::Quaternion::Euler(90.0f, 0.0f, 0.0f));
  rd::GameObject* root = scene().FindWithTag(names::kAllSegments);
  floor->transform()->SetParent(root ? root->transform() : nullptr, false);
  SpawnBall();
}

// --- menus and settings --------------------------------------------------------------

void Server::SettingBar() {
  if (SettingBarImage)
    if (auto* anim = SettingBarImage->GetComponent<rd::Animator>())
      anim->Play(InfoSettingBool ? "SettingBarClose" : "SettingBarOpen");
  // Flipped after the clip is chosen, since the clip depends on whether the bar was open until
  // now.
  InfoSettingBool = !InfoSettingBool;
  CheckSetting();
}

void Server::CheckSetting() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  // The toggle handlers change their field and end here, so this one save stores the choice before
  // the overlays show it.
  save->Save();
  ShowOverlay(MusicButton, save->OffMusicLoad);
  ShowOverlay(SoundButton, save->OffSoundLoad);
  ShowOverlay(VibroButton, save->OffVibroLoad);
}

void Server::MusicControl() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  save->OffMusicLoad = !save->OffMusicLoad;
  if (auto* audio = gameObject()->GetComponent<Audio>()) audio->CheckMusicSound();
  CheckSetting();
}

void Server::SoundControl() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  save->OffSoundLoad = !save->OffSoundLoad;
  if (auto* audio = gameObject()->GetComponent<Audio>()) audio->CheckMusicSound();
  CheckSetting();
}

void Server::VibroControl() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  save->OffVibroLoad = !save->OffVibroLoad;
  // After the toggle: switching vibration on is confirmed by a short buzz, switching it off is not.
  if (auto* audio = gameObject()->GetComponent<Audio>()) audio->Vibro(40);
  CheckSetting();
}

void Server::OpenKomment() { engine().device().OpenUrl(GPS::store_page_url); }

void Server::OpenBallPanel() {
  // SettingBar toggles, so it may be called only while the bar is open; otherwise it would open
  // it.
  if (InfoSettingBool) SettingBar();
  Show(BallPanel, true);
  // CloseBallPanel sets the pitch to a fixed 24 degrees, not to a remembered angle, so a new play
  // angle has to be entered there as well.
  MainCamera->transform()->SetEulerAngles({-85.0f, 0.0f, 0.0f});
  // Hidden before the states are recorded, so closing the panel does not bring it back even if it
  // is in the list.
  Show(SecondChanceButton, false);
  for (std::size_t i = 0; i < AllElementsForStore.size(); ++i) {
    // Recorded before the element is hidden; the other way round every entry would be false. An
    // empty slot counts as hidden.
    StatusAllElementsForSore[i] = AllElementsForStore[i] && AllElementsForStore[i]->activeSelf();
    Show(AllElementsForStore[i], false);
  }
}

void Server::CloseBallPanel() {
  if (auto* gps = gameObject()->GetComponent<GPSControl>()) gps->OpenDashBoardBool = false;
  if (InfoSettingBool) SettingBar();
  for (std::size_t i = 0; i < AllElementsForStore.size(); ++i) {
    Show(AllElementsForStore[i], StatusAllElementsForSore[i]);
    // The record serves one closing only: a second one without opening the panel again would hide
    // every element.
    StatusAllElementsForSore[i] = false;
  }
  Show(BallPanel, false);
  MainCamera->transform()->SetEulerAngles({24.0f, 0.0f, 0.0f});
}

// TargetCamera, SecondChanceBool and InfoSettingBool are the run's own state, not scene data.
REFLECT_COMPONENT(Server) {
  FIELD(FierWorks);
  FIELD(Stars);
  FIELD(WhiteBar);
  FIELD(BarFloat);
  FIELD(PassedText);
  FIELD(CristalText);
  FIELD(LevelNowText);
  FIELD(LevelNextText);
  FIELD(LevelText);
  FIELD(ScoreTextGame);
  FIELD(RecordText);
  FIELD(BonusInfoTextGame);
  FIELD(AddScore);
  FIELD(Score);
  FIELD(CountTowersServer);
  FIELD(DoneSegments);
  FIELD(SoundButton);
  FIELD(MusicButton);
  FIELD(VibroButton);
  FIELD(SettingBarImage);
  FIELD(Tramplin);
  FIELD(Segment);
  FIELD(SavePlatform);
  FIELD(MainCamera);
  FIELD(Platform);
  FIELD(BallPanel);
  FIELD(GrayPanel);
  FIELD(Ball);
  FIELD(DestroyPlatform);
  FIELD(CheckUpPlatform);
  FIELD(CheckUp);
  FIELD(ObjectsInGame);
  FIELD(SettingGui);
  FIELD(ContinueButton);
  FIELD(SecondChanceButton);
  FIELD(StartButton);
  FIELD(RestartButton);
  FIELD(NextLevelButton);
  FIELD(Hand);
  FIELD(SegmentColor);
  FIELD(ConverceSegmentMaterial);
  FIELD(BallMaterial);
  FIELD(TrainBallColor);
  FIELD(AllElementsForStore);
  FIELD(StatusAllElementsForSore);

  // Button handlers (bound by name in the scene).
  METHOD(PlayGame);
  METHOD(ContinueGame);
  METHOD(RestartGame);
  METHOD(NextLevel);
  METHOD(SecondChanseAds);
  METHOD(SettingBar);
  METHOD(MusicControl);
  METHOD(SoundControl);
  METHOD(VibroControl);
  METHOD(OpenKomment);
  METHOD(OpenBallPanel);
  METHOD(CloseBallPanel);
  // No code calls these; the scene may bind them to controls.
  METHOD(PlusLevel);
  METHOD(ExtraMoney);
  // Registered as a routine because it waits between its steps instead of finishing in one call.
  ROUTINE(UpMainCameraCor);
}

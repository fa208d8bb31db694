#pragma once
// The game manager on the object "Manager": start-up, screens, the tower, the score
// and the level's progress, the second chance and the menu buttons.
#include <array>

#include "platform/render/components.h"
#include "platform/render/material.h"
#include "platform/scene/registry.h"
#include "platform/ui/components.h"

class Server : public rd::Component {
  RD_COMPONENT(Server)
 public:
  // --- fields, in the order the game declares them ---------------------------
  rd::Ref<rd::ParticleSystem> FierWorks;
  rd::Ref<rd::ParticleSystem> Stars;
  /// The level's progress bar (filled image, 0 to 1).
  rd::Ref<rd::Image> WhiteBar;
  /// Pieces built this run: the progress bar's denominator.
  float BarFloat = 0.0f;
  /// Template: the level-passed text.
  rd::Ref<rd::Text> PassedText;
  rd::Ref<rd::Text> CristalText;
  rd::Ref<rd::Text> LevelNowText;
  rd::Ref<rd::Text> LevelNextText;
  /// Held for the scene.
  rd::Ref<rd::Text> LevelText;
  rd::Ref<rd::Text> ScoreTextGame;
  rd::Ref<rd::Text> RecordText;
  /// Template: the floating bonus text.
  rd::Ref<rd::Text> BonusInfoTextGame;
  int AddScore = 0;
  int Score = 0;
  /// Rings still to pass in this run; 0 means the level is passed.
  int CountTowersServer = 0;
  int DoneSegments = 0;
  /// Height the camera glides to.
  float TargetCamera = 0.0f;
  rd::Ref<rd::GameObject> SoundButton;
  rd::Ref<rd::GameObject> MusicButton;
  rd::Ref<rd::GameObject> VibroButton;
  /// The sliding settings bar ("SettingBarOpen" / "SettingBarClose").
  rd::Ref<rd::GameObject> SettingBarImage;
  /// The second-chance offer has been considered in this run.
  bool SecondChanceBool = false;
  /// The settings bar is open.
  bool InfoSettingBool = false;
  rd::Ref<rd::GameObject> Tramplin;
  rd::Ref<rd::GameObject> Segment;
  rd::Ref<rd::GameObject> SavePlatform;
  rd::Ref<rd::GameObject> MainCamera;
  rd::Ref<rd::GameObject> Platform;
  rd::Ref<rd::GameObject> BallPanel;
  rd::Ref<rd::GameObject> GrayPanel;
  rd::Ref<rd::GameObject> Ball;
  /// Held for the scene.
  bool DestroyPlatform = false;
  /// Set by a broken platform; consumed by the next frame step.
  bool CheckUpPlatform = false;
  /// Set by the fragments of a burst ring; consumed by the next frame step.
  bool CheckUp = false;
  std::array<rd::Ref<rd::GameObject>, 6> ObjectsInGame{};
  std::array<rd::Ref<rd::GameObject>, 7> SettingGui{};
  rd::Ref<rd::GameObject> ContinueButton;
  rd::Ref<rd::GameObject> SecondChanceButton;
  rd::Ref<rd::GameObject> StartButton;
  rd::Ref<rd::GameObject> RestartButton;
  rd::Ref<rd::GameObject> NextLevelButton;
  rd::Ref<rd::GameObject> Hand;
  /// Colour of the untouched pieces of this run.
  rd::Color SegmentColor{0, 0, 0, 0};
  std::array<rd::Material*, 16> ConverceSegmentMaterial{};
  std::array<rd::Material*, 16> BallMaterial{};
  std::array<rd::Color, 16> TrainBallColor{};
  /// Hidden while the ball panel is open.
  std::array<rd::Ref<rd::GameObject>, 15> AllElementsForStore{};
  /// Their own visibility when the panel opened.
  std::array<bool, 15> StatusAllElementsForSore{};

  // --- engine hooks -------------------------------------------------------------
  /// Start-up of the run.
  void OnCreate() override;
  /// Camera glide and the effects that follow the tower down.
  void Update() override;
  /// Pause and resume are handled alike.
  void OnApplicationPause(bool paused) override;

  // --- game flow -------------------------------------------------------------------
  void PlayGame();
  void GameOver();
  void ContinueGame();
  void RestartGame();
  void NextLevel();
  void SaveParametrs();

  // --- tower -------------------------------------------------------------------------
  void RandomColorSegment();
  void CheckLevel();
  void LetChance();
  void LetChanceReset();
  void CreateRings();
  void SpawnBall();

  // --- score, progress, completion ------------------------------------------------
  void BarControl();
  void CreateInfoBonusText(float CoordX);
  void PassedTLevel();
  void CheckRecord();
  void CheckCristal();
  void PlusLevel();
  void ExtraMoney();
  /// Lowers the camera by 0.1 ten times; nothing starts it but the scene.
  rd::Routine UpMainCameraCor();

  // --- second chance -------------------------------------------------------------
  void SecondChanseAds();
  void SecondChance();

  // --- menus and settings --------------------------------------------------------
  void SettingBar();
  void CheckSetting();
  void MusicControl();
  void SoundControl();
  void VibroControl();
  void OpenKomment();
  void OpenBallPanel();
  void CloseBallPanel();
};

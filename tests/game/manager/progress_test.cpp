// Score, progress bar, camera glide, texts and the level completion, on the real Main scene.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/names.h"
#include "game/ui/PassedText.h"
#include "harness/main_game.h"
#include "platform/core/log.h"
#include "platform/scene/engine.h"

namespace rd::test {
namespace {

TEST_F(MainScene, CameraGlidesTwoUnitsPerGameSecondAndStopsExactlyOnTheTarget) {
  Start();  // the start screen: no ball, nothing else moves the camera
  const float start = CameraY();
  // Game time runs at timeScale times real time, so the glide of two units per game second has to
  // be measured against this scaled frame length. With the plain frame length, every limit below
  // would be too low as soon as timeScale is above 1.
  const float dt = h.engine().time.timeScale * rd::test::Harness::kFrameSeconds;
  // Ten fragments of one ring ask in the same frame: one step of 1.0.
  for (int i = 0; i < 10; ++i) server->CheckUp = true;
  h.Step();
  const float target = start - 1.0f;
  EXPECT_EQ(server->TargetCamera, target);
  EXPECT_FALSE(server->CheckUp);
  EXPECT_EQ(server->Stars->playCount(), 1);
  float before = start;
  int frames = 1;
  EXPECT_NEAR(before - CameraY(), 2.0f * dt, 1e-5f);
  // The exact comparison ends the loop only when the camera lands on the target to the last bit;
  // the cap of 200 frames keeps a camera that stops short from hanging the test.
  while (CameraY() != target && frames < 200) {
    before = CameraY();
    h.Step();
    ++frames;
    EXPECT_LE(before - CameraY(), 2.0f * dt + 1e-6f);
    EXPECT_GE(CameraY(), target);  // never beyond
  }
  EXPECT_EQ(CameraY(), target);
  // The count starts at 1 because the step that took up the request already moved the camera. A dt
  // of 0.03, for example, gives 1 / 0.06 = 16.67, so 17 frames, the last of them a shorter move
  // that ends on the target.
  EXPECT_EQ(frames, static_cast<int>(std::ceil(1.0f / (2.0f * dt))));
  // At rest on the target nothing moves.
  h.Step(10);
  EXPECT_EQ(CameraY(), target);
  const rd::Vector3 x = server->MainCamera->transform()->position();
  EXPECT_EQ(x.x, 0.0f);
}

TEST_F(MainScene, ABrokenPlatformLowersTheTargetAndMovesBothEffectsDown) {
  Start();
  const float y = CameraY();
  // Three different coordinates show what happens to each axis: x stays, y drops by 2.5 (2.0 to
  // -0.5 here, 4.0 to 1.5 for the other effect) and z becomes 0 whatever it was.
  server->Stars->transform()->SetPosition({1.0f, 2.0f, 3.0f});
  server->FierWorks->transform()->SetPosition({-1.0f, 4.0f, -2.0f});
  server->CheckUpPlatform = true;
  h.Step();
  EXPECT_EQ(server->TargetCamera, y - 1.5f);
  EXPECT_EQ(server->Stars->transform()->position(), (rd::Vector3{1.0f, -0.5f, 0.0f}));
  EXPECT_EQ(server->FierWorks->transform()->position(), (rd::Vector3{-1.0f, 1.5f, 0.0f}));
  EXPECT_EQ(server->Stars->playCount(), 0);
  // Both in one frame: the platform's target wins.
  h.Step(200);
  // Read again after 200 frames, when the glide is over. From here a drop of 1.5 can be told from
  // a ring's 1.0 and from both added up, 2.5.
  const float rest = CameraY();
  server->CheckUp = true;
  server->CheckUpPlatform = true;
  h.Step();
  EXPECT_EQ(server->TargetCamera, rest - 1.5f);
}

TEST_F(MainScene, BarControlFillsTheBarByOnePieceUpToOne) {
  Start();
  ASSERT_EQ(server->BarFloat, 10.0f);
  float expected = 0.0f;
  for (int i = 0; i < 10; ++i) {
    server->BarControl();
    // Repeats the addition in float instead of computing i / 10, because the rounding of each sum
    // carries into the next and the check below is for exact equality.
    expected = std::min(expected + 1.0f / 10.0f, 1.0f);
    EXPECT_EQ(server->WhiteBar->fillAmount, expected) << i;
  }
  EXPECT_NEAR(server->WhiteBar->fillAmount, 1.0f, 1e-6f);
  server->BarControl();
  EXPECT_LE(server->WhiteBar->fillAmount, 1.0f);
  EXPECT_NEAR(server->WhiteBar->fillAmount, 1.0f, 1e-6f);
}

TEST_F(MainScene, TheRecordRisesOnlyWhenALevelIsCompleted) {
  WriteSave([] {
    // The arguments are level, growth threshold, ring count and obstacle chance. The file has to
    // exist before Start, which loads it.
    persist::Sohraniatel r = SaveAt(3, 4, 1, 6);
    r.RecordSave = 35;
    return r;
  }());
  Start();
  EXPECT_EQ(server->RecordText->text, "35");
  Press("StartButton");
  server->Score = 40;
  // Losing with 40 points, five above the record, must change neither the loaded value nor the
  // text; only SaveParametrs below brings the new record into memory, the text and the file.
  server->GameOver();
  EXPECT_EQ(save->RecordLoad, 35);
  EXPECT_EQ(server->RecordText->text, "35");
  server->SaveParametrs();
  EXPECT_EQ(save->RecordLoad, 40);
  EXPECT_EQ(server->RecordText->text, "40");
  EXPECT_EQ(ReadFile().RecordSave, 40);
  // A lower score leaves it.
  server->Score = 12;
  server->CheckRecord();
  EXPECT_EQ(save->RecordLoad, 40);
}

TEST_F(MainScene, BonusTextIsClonedUnderTheCanvasAtTheGivenXAndTheTemplatesHeight) {
  Start();
  rd::GameObject* canvas = h.scene().FindWithTag(names::kCanvas);
  ASSERT_NE(canvas, nullptr);
  rd::GameObject* tmpl = server->BonusInfoTextGame->gameObject();
  ASSERT_TRUE(tmpl->isTemplate());
  tmpl->transform()->SetLocalPosition({30.0f, 250.0f, 4.0f});
  server->BonusInfoTextGame->text = "+7";
  server->BonusInfoTextGame->color = {1.0f, 0.2f, 0.2f, 1.0f};
  // A new child goes to the end of the list, so the old count is also the index of the clone.
  const int before = canvas->transform()->childCount();
  server->CreateInfoBonusText(123.0f);
  ASSERT_EQ(canvas->transform()->childCount(), before + 1);
  rd::GameObject* copy = canvas->transform()->GetChild(before)->gameObject();
  EXPECT_FALSE(copy->isTemplate());
  // Only x comes from the argument: 123 replaces the template's 30, while 250 and 4 are taken over
  // from the template.
  EXPECT_EQ(copy->transform()->localPosition(), (rd::Vector3{123.0f, 250.0f, 4.0f}));
  EXPECT_EQ(copy->transform()->localRotation(), rd::Quaternion::Identity());
  auto* text = copy->GetComponent<rd::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "+7");
  EXPECT_EQ(text->color, (rd::Color{1.0f, 0.2f, 0.2f, 1.0f}));
}

TEST_F(MainScene, PassedTLevelCelebratesAndHandsOverToTheEndOfLevelScreenOnce) {
  Start();
  Press("StartButton");
  RemoveBall();
  h.Step();
  rd::GameObject* canvas = h.scene().FindWithTag(names::kCanvas);
  const int before = canvas->transform()->childCount();
  server->PassedTLevel();
  for (auto& o : server->ObjectsInGame) EXPECT_FALSE(Shown(o));
  EXPECT_FALSE(Shown(server->Hand));
  EXPECT_TRUE(audio->Win->isPlaying());
  EXPECT_EQ(audio->Win->volume, 1.0f);  // the fade has begun
  EXPECT_EQ(server->FierWorks->playCount(), 1);
  ASSERT_EQ(canvas->transform()->childCount(), before + 1);
  rd::GameObject* text = canvas->transform()->GetChild(before)->gameObject();
  EXPECT_EQ(text->transform()->localPosition(), (rd::Vector3{0, 0, 0}));
  EXPECT_NE(text->GetComponent<PassedText>(), nullptr);
  // The call itself leaves the level alone; it rises later, when the text has finished its way up.
  EXPECT_EQ(save->LevelLoad, 0);
  // The text's own clip carries it up; at its end it calls SaveParametrs, once.
  ASSERT_TRUE(h.StepUntil([&] { return save->LevelLoad == 1; }, 1200));
  EXPECT_TRUE(Shown(server->NextLevelButton));
  for (auto& o : server->SettingGui) EXPECT_TRUE(Shown(o));
  EXPECT_EQ(ReadFile().LevelSave, 1);
  // Ten times 60 further frames give a second SaveParametrs the chance to show up as level 2, and
  // let the fade that began at volume 1 run out.
  h.Step(600);
  EXPECT_EQ(save->LevelLoad, 1);
  EXPECT_LT(audio->Win->volume, 0.01f);
}

TEST_F(MainScene, PlusLevelAndExtraMoneySaveButLeaveTheTextsForLater) {
  Start();
  server->PlusLevel();
  EXPECT_EQ(save->LevelLoad, 1);
  EXPECT_EQ(ReadFile().LevelSave, 1);
  // The label shows LevelLoad + 1, so a refresh would have turned it into "2". The crystal text
  // below stays at "0" in the same way until CheckCristal is called.
  EXPECT_EQ(server->LevelNowText->text, "1");
  server->ExtraMoney();
  EXPECT_EQ(save->CristalCountLoad, 10000);
  EXPECT_EQ(ReadFile().CristalCountSave, 10000);
  EXPECT_EQ(server->CristalText->text, "0");
  server->CheckCristal();
  EXPECT_EQ(server->CristalText->text, "10000");
}

TEST_F(MainScene, UpMainCameraCorLogsTenStepsAndLeavesTheTarget) {
  Start();
  std::vector<std::string> lines;
  rd::Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  const float target = server->TargetCamera;
  ASSERT_TRUE(server->StartRoutine("UpMainCameraCor"));
  h.Step(120);
  // The sink writes into a local vector through a reference, so it has to be removed before the
  // test returns, or later log lines would go to a destroyed object.
  rd::Log::SetSink(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>(10, "1"));
  EXPECT_EQ(server->TargetCamera, target);
}

}  // namespace
}  // namespace rd::test

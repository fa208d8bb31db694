/*
 * Checks the short-lived texts of a level and a collider that takes its size from its element. The
 * texts are made by cloning a template that itself stays inert, so the tests look at the copy for
 * changes and at the template for the lack of them. Movement is counted in frames: a harness step
 * advances a component once. Where a value vanishes at the end of a frame, the test resumes the
 * coroutine by hand instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/economy/manager_rig.h"
#include "game/ui/BoxForButtons.h"
#include "game/ui/InfoBonusText.h"
#include "game/ui/PassedText.h"
#include "platform/core/log.h"

namespace rd::test {
namespace {

TEST(PassedTextTest, ReadsLabelNumberAndWordOfTheLevelJustPassed) {
  struct Case {
    const char* language;
    int levelLoad;
    const char* text;
  };
  // LevelLoad counts from zero and the text from one, so a stored 9 reads as 10.
  for (const Case& c : {Case{"French", 9, "Niveau:\n10\npassé"}, Case{"English", 0, "Level:\n1\npassed"},
                        Case{"Chinese", 41, "水平：\n42\n通过"}}) {
    SCOPED_TRACE(c.language);
    Harness h;
    ManagerRig rig(h);
    h.device().language = c.language;
    rig.save->LevelLoad = c.levelLoad;
    // Has to follow the change of the device language, because the words are chosen in this call.
    rig.loc->CheckLang();
    GameObject* tmpl = h.scene().CreateTemplate("PassedText");
    tmpl->AddComponent<Text>();
    tmpl->AddComponent<PassedText>();
    GameObject* copy = h.scene().Clone(*tmpl, {0, 0, 0}, Quaternion::Identity());
    h.Step(1);
    EXPECT_EQ(copy->GetComponent<Text>()->text, c.text);
    EXPECT_EQ(copy->GetComponent<PassedText>()->Manager.get(), rig.manager);
    EXPECT_EQ(tmpl->GetComponent<Text>()->text, "") << "the template itself never runs";
  }
}

TEST(PassedTextTest, WaitsForTheExactRestingHeightThenStopsItsClipOnce) {
  Harness h;
  ManagerRig rig(h);
  rig.loc->CheckLang();
  GameObject* text = h.scene().CreateObject("PassedText(Clone)");
  text->AddComponent<Text>();
  auto* anim = text->AddComponent<Animator>();
  text->AddComponent<PassedText>();
  h.Step(1);
  // The two middle values are the floats directly below and above 491, about 0.00003 away. They
  // show that the height is compared exactly, without a tolerance: a clip that stops beside 491
  // would leave the text waiting.
  for (float y : {0.0f, 490.99997f, 491.00003f, 500.0f}) {
    text->transform()->SetLocalPosition({0, y, 0});
    h.Step(1);
    EXPECT_TRUE(anim->enabled) << y;
    EXPECT_EQ(text->transform()->localPosition().y, y);
  }
  // The odd x and z show that the final placement sets the whole position to (0, 500, 0) and not
  // just the height.
  text->transform()->SetLocalPosition({12, 491.0f, 3});
  h.Step(1);
  EXPECT_FALSE(anim->enabled);
  EXPECT_EQ(text->transform()->localPosition(), (Vector3{0, 500, 0}));
}

class InfoBonusTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.LoadEmpty("Main");
    tmpl = h.scene().CreateTemplate("BonusInfoText");
    tmpl->AddComponent<Text>()->text = "+3";
    tmpl->AddComponent<InfoBonusText>();
    tmpl->transform()->SetLocalPosition({0, 0, 0});
  }
  Harness h;
  GameObject* tmpl = nullptr;
};

TEST_F(InfoBonusTextTest, EachStepShrinksByFourHundredthsAndRisesByThree) {
  GameObject* copy = h.scene().Clone(*tmpl, {40, 200, 7}, Quaternion::Identity());
  auto* info = copy->GetComponent<InfoBonusText>();
  // Driven by hand, so the last step can be seen before the removal at the end of a frame.
  Routine::Handle r = info->ChangeAlpha().Release();
  int steps = 1;
  float expectedScale = 1.0f;
  while (!r.done()) {
    EXPECT_FLOAT_EQ(copy->transform()->localScale().x, expectedScale);
    // The start height grows by 3 per step (203 after the first), and the z of 7 given to the
    // clone is set to 0.
    EXPECT_EQ(copy->transform()->localPosition(), (Vector3{40, 200.0f + 3.0f * steps, 0})) << steps;
    // The copy is only marked for removal, so it can still be read here. The 25th step leaves it
    // at 200 + 25 * 3 = 275 and at scale 1 - 24 * 0.04 = 0.04.
    if (copy->removalPending_) break;
    expectedScale -= 0.04f;
    r.resume();
    ++steps;
  }
  EXPECT_EQ(steps, 25);
  EXPECT_FLOAT_EQ(copy->transform()->localPosition().y, 275.0f);
  EXPECT_NEAR(copy->transform()->localScale().x, 0.04f, 1e-5f);
  EXPECT_TRUE(copy->removalPending_);
  r.resume();
  EXPECT_TRUE(r.done()) << "i is below 0 after the wait: the routine ends";
  r.destroy();
}

TEST_F(InfoBonusTextTest, ACopyLivesTwentyFiveFramesAndTheTemplateNeverMoves) {
  GameObject* first = h.scene().Clone(*tmpl, {0, 100, 0}, Quaternion::Identity());
  // The Ref turns false once its object is removed, which a raw pointer could not show.
  Ref<GameObject> a(first);
  h.Step(1);  // creation: step 1
  Ref<GameObject> b(h.scene().Clone(*tmpl, {0, 300, 0}, Quaternion::Identity()));
  int frames = 1;
  while (a && frames < 100) {
    h.Step(1);
    ++frames;
    // One frame before the end: the height is 100 + 24 * 3 = 172 and the scale 1 - 23 * 0.04 =
    // 0.08.
    if (a && frames == 24) {
      EXPECT_FLOAT_EQ(a->transform()->localPosition().y, 172.0f);
      EXPECT_NEAR(a->transform()->localScale().x, 0.08f, 1e-5f);
    }
  }
  EXPECT_EQ(frames, 25) << "one step per frame, gone in the frame of the 25th";
  EXPECT_TRUE(b) << "each copy runs its own sequence";
  // The second copy was made one frame after the first, so it has lived 24 frames and goes in this
  // one.
  h.Step(1);
  EXPECT_FALSE(b);
  EXPECT_EQ(tmpl->transform()->localPosition(), (Vector3{0, 0, 0}));
  EXPECT_EQ(tmpl->transform()->localScale(), (Vector3{1, 1, 1}));
}

TEST(BoxForButtonsTest, TheBoxTakesTheElementsRectAndLogsTheWidth) {
  Harness h;
  h.LoadEmpty();
  std::vector<std::string> lines;
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  GameObject* o = h.scene().CreateObject("Button");
  auto* rect = o->AddComponent<RectTransform>();
  rect->width = 300;
  rect->height = 120;
  auto* box = o->AddComponent<BoxCollider2D>();
  o->AddComponent<BoxForButtons>();
  h.Step(1);
  // The sink holds a reference to the local vector, so it is removed before that vector goes out
  // of scope.
  Log::SetSink(nullptr);
  EXPECT_EQ(box->size, (Vector2{300, 120}));
  // Exactly one line is expected: the width alone, written without decimals.
  EXPECT_EQ(lines, std::vector<std::string>{"300"});
}

}  // namespace
}  // namespace rd::test

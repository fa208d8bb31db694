// The first minute of a new player on the real Main scene: what the start screen's controls
// catch, the first level's hint, and the game-over screen.
#include <cmath>
#include <string>
#include <vector>

#include "game/names.h"
#include "game/ui/InfoBonusText.h"
#include "harness/main_game.h"
#include "platform/ui/canvas_system.h"

namespace rd::test {
namespace {

class FirstMinute : public MainScene {
 protected:
  void SetUp() override {
    Start();
    canvas = h.engine().GetSystem<rd::CanvasSystem>();
    ASSERT_NE(canvas, nullptr);
  }
  // The button a tap at this window point would click: the nearest enabled one above the hit.
  rd::Button* ButtonAt(rd::Vector2 p) const {
    for (rd::GameObject* o = canvas->HitTest(p); o; o = o->parent())
      if (auto* b = o->GetComponent<rd::Button>(); b && b->enabled) return b;
    return nullptr;
  }
  static bool Visible(const rd::GameObject& o) {
    if (auto* i = o.GetComponent<rd::Image>(); i && i->enabled && i->color.a > 0) return true;
    if (auto* r = o.GetComponent<rd::RawImage>(); r && r->enabled) return true;
    if (auto* t = o.GetComponent<rd::Text>(); t && t->enabled && !t->text.empty()) return true;
    return false;
  }
  // Every visible part of every shown button, tapped at its centre, must reach that button.
  // Only the buttons under `root` when one is named (a panel over the rest).
  void ExpectEveryVisiblePartTappable(const char* screen, const char* root = nullptr) {
    int parts = 0;
    auto under = [&](const rd::GameObject& o) {
      for (const rd::GameObject* p = &o; p; p = p->parent())
        if (!root || p->name == root) return true;
      return false;
    };
    h.scene().ForEachObject([&](rd::GameObject& o) {
      auto* b = o.GetComponent<rd::Button>();
      if (!b || !b->enabled || !o.activeInHierarchy() || !under(o)) return;
      std::vector<rd::GameObject*> todo{&o};
      while (!todo.empty()) {
        rd::GameObject* part = todo.back();
        todo.pop_back();
        for (auto& c : part->children())
          if (c->activeSelf() && !c->GetComponent<rd::Button>()) todo.push_back(c.get());
        if (!Visible(*part)) continue;
        auto r = canvas->WindowRectOf(*part);
        if (!r || r->width == 0 || r->height == 0) continue;  // folded away
        ++parts;
        rd::Vector2 centre{r->x + r->width * 0.5f, r->y + r->height * 0.5f};
        EXPECT_EQ(ButtonAt(centre), b) << screen << ": " << part->name << " of " << o.name;
      }
    });
    EXPECT_GT(parts, 10) << screen;
  }
  rd::CanvasSystem* canvas = nullptr;
};

TEST_F(FirstMinute, EveryVisiblePartOfAButtonCanBeTapped) {
  ExpectEveryVisiblePartTappable("start screen");
  h.Tap("StartButton");
  h.Step();
  RemoveBall();
  server->GameOver();
  h.Step();
  ExpectEveryVisiblePartTappable("game over");
  Press("BallPanelButton");
  h.Step();
  ExpectEveryVisiblePartTappable("ball panel", "BallPanel");  // the game's buttons lie under it
}

TEST_F(FirstMinute, EveryVisiblePartOfAButtonOfTheEndOfLevelScreenCanBeTapped) {
  h.Tap("StartButton");
  h.Step();
  RemoveBall();
  server->SaveParametrs();
  h.Step();
  ExpectEveryVisiblePartTappable("end of level");
}

TEST_F(FirstMinute, TappingThePlayArrowStartsTheGame) {
  ASSERT_TRUE(Shown(server->StartButton));
  ASSERT_TRUE(h.Tap("StartIcon"));
  EXPECT_FALSE(Shown(server->StartButton));
  EXPECT_FALSE(h.scene().FindAllWithTag(names::kBall).empty());
}

TEST_F(FirstMinute, TheHintHandSwipesSidewaysUntilTheGameEnds) {
  ASSERT_TRUE(h.Tap("StartButton"));
  RemoveBall();  // the hand keeps moving for as long as play lasts
  rd::GameObject* hand = server->Hand.get();
  ASSERT_TRUE(hand && hand->activeInHierarchy());
  float left = 1e9f, right = -1e9f;
  for (int i = 0; i < 400; ++i) {  // a few seconds: more than one round of the clip
    h.Step();
    float x = hand->transform()->localPosition().x;
    left = std::min(left, x);
    right = std::max(right, x);
  }
  EXPECT_LT(left, -150.0f);
  EXPECT_GT(right, 150.0f);
  auto* anim = hand->GetComponent<rd::Animator>();
  ASSERT_NE(anim, nullptr);
  EXPECT_TRUE(anim->isPlaying()) << "the hint repeats until it is hidden";
}

TEST_F(FirstMinute, BonusTextsOfOneMomentStandApartAndLaterOnesStartWhereTheyAreTold) {
  ASSERT_TRUE(h.Tap("StartButton"));
  RemoveBall();
  rd::Text* tmpl = server->BonusInfoTextGame.get();
  const float x = tmpl->transform()->localPosition().x, y = tmpl->transform()->localPosition().y;
  auto copies = [&] {
    std::vector<rd::GameObject*> out;
    for (auto& c : h.scene().FindWithTag(names::kCanvas)->children())
      if (c->GetComponent<InfoBonusText>()) out.push_back(c.get());
    return out;
  };
  // A touch scores and a crystal is picked up in the same moment, as the two callers do it.
  tmpl->text = "+1";
  server->CreateInfoBonusText(x);
  tmpl->text = "+1";
  server->CreateInfoBonusText(x + 100.0f);
  h.Step();
  auto both = copies();
  ASSERT_EQ(both.size(), 2u);
  const float gap = both[1]->transform()->localPosition().y - both[0]->transform()->localPosition().y;
  EXPECT_GE(gap, 0.75f * static_cast<float>(tmpl->fontSize)) << "the second stands clear above the first";
  EXPECT_EQ(both[1]->transform()->localPosition().x, x + 100.0f) << "the x the caller asked for";

  // One frame later a new copy is not of the same moment: it starts at the template's height.
  h.Step();
  server->CreateInfoBonusText(x);
  h.Step();
  auto three = copies();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_FLOAT_EQ(three[2]->transform()->localPosition().y, y + 3.0f);
}

}  // namespace
}  // namespace rd::test

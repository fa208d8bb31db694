// The store panel as the player meets it on the real Main scene: the crystal balance, the
// answer to a tap on a skin that cannot be taken, the selected skin's frame, the backdrop.
#include <cmath>

#include "game/economy/PriceShake.h"
#include "game/economy/Store.h"
#include "harness/main_game.h"
#include "platform/ui/canvas_system.h"

namespace rd::test {
namespace {

// `store` is null until OpenWith has run, so each test calls that first.
class StorePanel : public MainScene {
 protected:
  // The save is written before Start so that the game loads it, and the store is fetched only
  // afterwards, from the manager that Start has set up. The step lets the press on the panel
  // button take effect.
  void OpenWith(int crystals) {
    persist::Sohraniatel r = SaveAt(0, 0, 1, 0);
    r.CristalCountSave = crystals;
    r.ExtraCristalTimeSave = 0;  // the extra crystals are on offer
    WriteSave(r);
    Start();
    Press("BallPanelButton");
    h.Step();
    store = manager->GetComponent<Store>();
  }
  std::string Balance() { return h.Get<rd::Text>("StoreCristalText")->text; }
  Store* store = nullptr;
};

TEST_F(StorePanel, TheBalanceIsShownAndTakingTheExtraCrystalsShowsThemArrive) {
  OpenWith(7);
  EXPECT_EQ(Balance(), "7");
  auto* pop = h.Get<rd::Animator>("StoreCristalText");
  ASSERT_NE(pop, nullptr);
  // Opening the panel may already have played the clip, so the count is compared with its value
  // just before the tap: 7 + 20 = 27 crystals and one more pop.
  const int before = pop->playCount();
  ASSERT_TRUE(h.Tap("ExtraCristalButton"));
  h.Step();
  EXPECT_EQ(save->CristalCountLoad, 27);
  EXPECT_EQ(Balance(), "27");
  EXPECT_EQ(pop->playCount(), before + 1) << "the new balance pops";
  EXPECT_EQ(pop->currentClip(), "CristalText");
}

TEST_F(StorePanel, ATapOnASkinThatCannotBeBoughtShakesItAndFlashesItsPriceAndBuysNothing) {
  // One crystal short of the price of 300.
  OpenWith(299);
  rd::GameObject* slot = h.Find("StoreSlot7");
  ASSERT_NE(slot, nullptr);
  ASSERT_FALSE(store->BuyButton[7]->enabled) << "299 crystals do not buy a skin";
  auto* shake = slot->GetComponent<PriceShake>();
  auto* price = h.Get<rd::Text>("StorePriceText7");
  ASSERT_TRUE(shake && price);
  const rd::Vector3 rest = slot->transform()->localPosition();
  const rd::Color white = price->color;

  ASSERT_TRUE(h.Tap("StoreSlot7"));
  EXPECT_TRUE(shake->shaking());
  float furthest = 0;
  bool flashed = false;
  // The largest offset over ten frames is kept, because a single frame could catch the slot as it
  // swings through its resting place.
  for (int i = 0; i < 10; ++i) {
    h.Step();
    furthest = std::max(furthest, std::fabs(slot->transform()->localPosition().x - rest.x));
    flashed = flashed || !(price->color == white);
  }
  EXPECT_GT(furthest, 5.0f) << "the slot shakes sideways";
  EXPECT_TRUE(flashed) << "the price flashes";
  h.Step(60);
  EXPECT_FALSE(shake->shaking());
  // Compared exactly: the shake has to put the stored position back, or repeated taps would make
  // the slot drift.
  EXPECT_EQ(slot->transform()->localPosition(), rest) << "back in its place";
  EXPECT_TRUE(price->color == white);
  EXPECT_EQ(save->CristalCountLoad, 299);
  EXPECT_FALSE(save->PaidBallLoadNew[7]);
}

TEST_F(StorePanel, ATapOnASkinThatCanBeBoughtBuysItWithoutAShake) {
  OpenWith(300);
  ASSERT_TRUE(h.Tap("StoreSlot7"));
  EXPECT_FALSE(h.Find("StoreSlot7")->GetComponent<PriceShake>()->shaking());
  EXPECT_TRUE(save->PaidBallLoadNew[7]);
  EXPECT_EQ(save->CristalCountLoad, 0);
}

TEST_F(StorePanel, TheSelectedSkinSitsOnTheSameTileAsTheOthersWithASoftenedGreenFrame) {
  OpenWith(0);
  auto* frame = store->SelectImage[0].get();
  ASSERT_TRUE(frame->color == (rd::Color{0, 1, 0, 1})) << "the store marks the skin in use green";
  // What shows of the frame is its colour under the veil; the tile over it is the same for all.
  auto shown = [&](int slot) {
    // Ordinary alpha blending of the veil over the frame. A frame green of 1 under a veil with
    // alpha 0.4 and green 0 would show as 1 * 0.6 + 0 * 0.4 = 0.6, below the limit of 0.7 checked
    // next.
    rd::Color c = store->SelectImage[slot]->color;
    rd::Color v = h.Get<rd::Image>("StoreVeil" + std::to_string(slot))->color;
    return rd::Color{c.r * (1 - v.a) + v.r * v.a, c.g * (1 - v.a) + v.g * v.a, c.b * (1 - v.a) + v.b * v.a, 1};
  };
  rd::Color selected = shown(0), other = shown(1);
  EXPECT_LT(selected.g, 0.7f) << "no neon #00FF00 on screen";
  // Measured against the stronger of the other two channels, so a pale or grey tone does not count
  // as green.
  EXPECT_GT(selected.g - std::max(selected.r, selected.b), 0.3f) << "still plainly green";
  EXPECT_GT(std::fabs(selected.g - other.g) + std::fabs(selected.r - other.r), 0.3f) << "and unlike the others";
  EXPECT_TRUE(h.Get<rd::Image>("StoreTile0")->color == h.Get<rd::Image>("StoreTile1")->color);
}

TEST_F(StorePanel, NothingOfTheGameScreenShowsThroughTheBackdrop) {
  OpenWith(0);
  auto* backdrop = h.Get<rd::Image>("BallPanel");
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->color.a, 1.0f);
  // The settings gear stays shown under the panel; a tap on its place reaches the panel.
  auto* canvas = h.engine().GetSystem<rd::CanvasSystem>();
  rd::GameObject* gear = h.Find("SettingButton");
  ASSERT_NE(gear, nullptr);
  auto r = canvas->WindowRectOf(*gear);
  // Aims at the middle of the gear's rectangle, the place a player would tap.
  rd::GameObject* hit = canvas->HitTest({r->x + r->width * 0.5f, r->y + r->height * 0.5f});
  ASSERT_NE(hit, nullptr);
  bool onPanel = false;
  // The hit may be a child of the panel, so the walk goes up through the parents until there is
  // none left.
  for (rd::GameObject* o = hit; o; o = o->parent()) onPanel = onPanel || o->name == "BallPanel";
  EXPECT_TRUE(onPanel) << hit->name;
}

}  // namespace
}  // namespace rd::test

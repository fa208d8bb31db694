// The store, the timers, the languages and the services on the real Main scene.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/economy/Store.h"
#include "game/economy/manager_rig.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/services/GPS.h"
#include "game/services/GPSControl.h"
#include "game/ui/InfoBonusText.h"
#include "game/ui/Localizator.h"
#include "game/ui/PassedText.h"
#include "harness/main_game.h"
#include "platform/services/ads.h"
#include "platform/services/leaderboard.h"

namespace rd::test {
namespace {

// Adds nothing to MainScene; it only gives these tests a suite name of their own.
class MainSceneStoreTest : public MainScene {};

TEST_F(MainSceneStoreTest, EveryComponentAndSlotIsWired) {
  // A fatal failure inside Start only leaves Start itself. The wrapper ends the test as well,
  // before it can use pointers that were never set.
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* type :
       {"Server", "SaveLoad", "Audio", "Localizator", "Store", "AdsCotrol", "GPSControl", "TimerDay"})
    EXPECT_TRUE(ComponentRegistry::Find(type)) << type;
  EXPECT_NE(manager->GetComponent<TimerDay>(), nullptr);
  EXPECT_NE(manager->GetComponent<AdsCotrol>(), nullptr);
  EXPECT_TRUE(store->MainRadyImage);
  EXPECT_TRUE(store->ExtraCristalButton);
  EXPECT_TRUE(store->LeaderBoardButton);
  // ASSERT stops at the first bad slot, because the lines after it dereference these references.
  // Slots 16 to 99 must be wired like the others but carry no handler.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(store->SelectImage[i] && store->ReadyImage[i] && store->PriceImage[i] && store->BuyButton[i]) << i;
    ASSERT_NE(store->PriceImage[i]->GetComponentInChildren<Text>(true), nullptr) << i;
    const std::string handler = store->BuyButton[i]->handler;
    EXPECT_EQ(handler, i < 16 ? "Store.SelectBuy" + std::to_string(i) : std::string()) << i;
  }
  for (const Ref<Text>* t :
       {&loc->LangText, &loc->ContinueText, &loc->LevelText, &loc->RestartText, &loc->NextLevelText, &loc->StartText})
    EXPECT_TRUE(*t);
  EXPECT_FALSE(loc->TranslateLang);
  EXPECT_TRUE(gps->DashBoardBarImage && gps->DashBoardBarImage->GetComponent<Animator>());
  EXPECT_FALSE(gps->OpenDashBoardBool);
  EXPECT_FALSE(h.FindAny("BallPanel")->activeSelf()) << "the panel is closed at start";
}

TEST_F(MainSceneStoreTest, AColdStartSetsUpTheStoreAndCountsTheDailySkinsDown) {
  // Read before Start: the unlock times are compared to the tick with this value, so the clock
  // must not move while the scene loads.
  const std::int64_t now = h.device().NowTicks();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(save->FirstTimeLoad);
  EXPECT_TRUE(save->PaidBallLoadNew[0]);
  EXPECT_TRUE(save->ActiveBallLoadNew[0]);
  // The daily skins are slots 1 to 3 while their times sit at 0 to 2, so slot n uses
  // DayActiveLoad[n - 1] and starts n * 24 hours ahead.
  EXPECT_EQ(save->DayActiveLoad[0], now + 24 * kHour);
  EXPECT_EQ(save->DayActiveLoad[2], now + 72 * kHour);
  EXPECT_EQ(store->SelectImage[0]->color, (Color{0, 1, 0, 1}));
  EXPECT_TRUE(store->ExtraCristalButton->activeSelf()) << "never granted: offered at once";
  EXPECT_TRUE(store->MainRadyImage->enabled) << "online, the social skins are ready";
  EXPECT_TRUE(std::filesystem::exists(SaveFile()));

  // A fraction of a second off the full 24 hours is enough for 23:59:59, as the countdown drops
  // the part below a whole second.
  h.device().AdvanceClock(Harness::kFrameSeconds);
  h.Step(2);
  EXPECT_EQ(PriceText(1), "23:59:59");
  EXPECT_EQ(PriceText(2), "47:59:59");
  EXPECT_EQ(PriceText(3), "71:59:59");
}

// Slot 4 stands for the social skins, which count as ready only while the device is online.
TEST_F(MainSceneStoreTest, OfflineNothingIsReadyOnAColdStart) {
  h.device().reachable = false;
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(store->MainRadyImage->enabled);
  EXPECT_FALSE(store->BuyButton[4]->enabled);
  EXPECT_TRUE(store->PriceImage[4]->activeSelf());
}

TEST_F(MainSceneStoreTest, ThreeHundredCrystalsBuyASkinOnceThePanelIsOpen) {
  WriteSave(Returning(300));
  // Offline, the social skins cannot light the summary mark, so here it depends on the 300
  // crystals and has to go out once they are spent.
  h.device().reachable = false;
  ASSERT_NO_FATAL_FAILURE(Start());
  h.Step(1);
  EXPECT_EQ(save->CristalCountLoad, 300);
  EXPECT_TRUE(store->MainRadyImage->enabled);
  EXPECT_FALSE(PressAndStep("StoreSlot7")) << "the panel is closed: its buttons take no press";
  ASSERT_TRUE(PressAndStep("BallPanelButton"));
  ASSERT_TRUE(h.Find("BallPanel"));
  ASSERT_TRUE(PressAndStep("StoreSlot7"));
  EXPECT_EQ(save->CristalCountLoad, 0);
  EXPECT_EQ(save->BallSkinLoad, 7);
  EXPECT_TRUE(save->PaidBallLoadNew[7]);
  EXPECT_EQ(store->SelectImage[7]->color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(store->SelectImage[0]->color, (Color{1, 1, 1, 1}));
  EXPECT_FALSE(store->MainRadyImage->enabled);
  // The balance is 0 after the first purchase, so the next skin's button must take no press.
  EXPECT_FALSE(PressAndStep("StoreSlot8"));
  EXPECT_FALSE(save->PaidBallLoadNew[8]);

  // The purchase is in the file: a new run starts with it.
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(save->BallSkinLoad, 7);
  EXPECT_EQ(save->CristalCountLoad, 0);
  EXPECT_TRUE(save->PaidBallLoadNew[7]);
}

TEST_F(MainSceneStoreTest, ExtraCrystalsGiveTwentyAndComeBackAfterTwoHours) {
  persist::Sohraniatel r = Returning(0);
  // Zero stands for extra crystals never granted, which puts them on offer at once.
  r.ExtraCristalTimeSave = 0;
  WriteSave(r);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PressAndStep("BallPanelButton"));
  ASSERT_TRUE(PressAndStep("ExtraCristalButton"));
  EXPECT_EQ(save->CristalCountLoad, 20);
  EXPECT_FALSE(store->ExtraCristalButton->activeSelf());
  // The two calls move the clock 7198 s and then 7199.5 s in all past the grant. The button is
  // still hidden at the first stop and back at the second, which pins its return closely. Each
  // check needs a new Start, so the time of the grant is also read back from the file.
  h.device().AdvanceClock(2 * 3600.0 - 2);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(store->ExtraCristalButton->activeSelf());
  h.device().AdvanceClock(1.5);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(store->ExtraCristalButton->activeSelf());
}

// The save used here leaves slot 1 five hours to go. Its DayActiveLoad entry holds a tick time
// while it counts down, becomes 1 when the skin unlocks and 2 once the player has taken it; the
// ready mark is lit only in the middle state.
TEST_F(MainSceneStoreTest, ADailySkinUnlocksWhileThePanelIsClosedAndIsSaved) {
  WriteSave(Returning(0));
  ASSERT_NO_FATAL_FAILURE(Start());
  h.Step(1);
  EXPECT_EQ(PriceText(1), "05:00:00");
  h.device().AdvanceClock(5 * 3600.0);
  h.Step(1);
  EXPECT_TRUE(save->PaidBallLoadNew[1]);
  EXPECT_EQ(save->DayActiveLoad[0], 1);
  EXPECT_TRUE(store->ReadyImage[1]->enabled);
  EXPECT_TRUE(store->MainRadyImage->enabled);
  // Starting again reads the save back, which shows that the unlock was written without the player
  // pressing anything.
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(save->PaidBallLoadNew[1]) << "the unlock reached the file";
  EXPECT_TRUE(store->ReadyImage[1]->enabled);
  ASSERT_TRUE(PressAndStep("BallPanelButton"));
  ASSERT_TRUE(PressAndStep("StoreSlot1"));
  EXPECT_EQ(save->DayActiveLoad[0], 2);
  EXPECT_EQ(save->BallSkinLoad, 1);
  EXPECT_FALSE(store->ReadyImage[1]->enabled);
}

// Each Start is a new launch with another device language. The first two only follow the device;
// the press on LangButton is what makes a choice, and the launch after it must ignore Greek.
TEST_F(MainSceneStoreTest, TheLanguageFollowsTheDeviceUntilChosenAndThenStays) {
  h.device().language = "Ukrainian";
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(loc->LangText->text, "UKR");
  EXPECT_EQ(loc->StartText->text, "Тисни, що б почати");
  EXPECT_EQ(loc->LevelText->text, "Рівень:\n1");

  h.device().language = "Polish";
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(loc->LangText->text, "POL") << "not chosen yet: the device's language rules";

  // With the old file gone, a file found after the press can only come from the press.
  std::filesystem::remove(SaveFile());
  // The button moves on from the language now shown, Polish, to the next one, Turkish.
  ASSERT_TRUE(PressAndStep("LangButton"));
  EXPECT_TRUE(std::filesystem::exists(SaveFile())) << "the press writes the file";
  EXPECT_EQ(loc->LangText->text, "TUR");
  EXPECT_EQ(loc->ContinueText->text, "DEVAM ET");

  h.device().language = "Greek";
  ASSERT_NO_FATAL_FAILURE(Start());
  // Compared as an optional, so a save without a language fails the check instead of throwing.
  EXPECT_EQ(save->LangSystemLoad, std::optional<std::string>("Turkish"));
  EXPECT_EQ(loc->LangText->text, "TUR");
  EXPECT_EQ(loc->RestartText->text, "TEKRAR BAŞLAT");
}

TEST_F(MainSceneStoreTest, TheLeaderboardBarSignsInOnceAndTheBoardShowsTheRecord) {
  // The service belongs to the engine and not to the scene, so a pointer taken before Start can
  // still be used after it.
  auto* service = h.engine().GetSystem<LeaderboardService>();
  persist::Sohraniatel r = Returning(0);
  // A record of 0 is a score like any other and still has to be reported when the board opens.
  r.RecordSave = 0;
  WriteSave(r);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PressAndStep("BallPanelButton"));
  ASSERT_TRUE(PressAndStep("LeaderBoardBarButton"));
  auto* bar = gps->DashBoardBarImage->GetComponent<Animator>();
  EXPECT_EQ(bar->currentClip(), "LederBoardOpen");
  EXPECT_EQ(service->calls.authenticate, 1);
  // The sign-in answers on a later frame; until then the button to the board stays disabled.
  h.Step(1);
  EXPECT_TRUE(gps->LeaderBoardButton->interactable);
  ASSERT_TRUE(PressAndStep("LeaderBoardButton"));
  using Report = std::pair<std::string, std::int64_t>;
  EXPECT_EQ(service->reports, (std::vector<Report>{{GPS::leaderboard_best_score, 0}}));
  ASSERT_NE(h.Find("LeaderBoardScreen"), nullptr);
  ASSERT_TRUE(PressAndStep("LeaderBoardClose"));
  EXPECT_EQ(h.Find("LeaderBoardScreen"), nullptr);

  // The same button opens and closes the bar, and only opening may sign in.
  ASSERT_TRUE(PressAndStep("LeaderBoardBarButton"));
  EXPECT_EQ(bar->currentClip(), "LederBoardClose");
  EXPECT_EQ(service->calls.authenticate, 1) << "closing signs in nobody";
}

TEST_F(MainSceneStoreTest, OfflineTheBarOpensWithoutAServiceCall) {
  auto* service = h.engine().GetSystem<LeaderboardService>();
  h.device().reachable = false;
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PressAndStep("BallPanelButton"));
  ASSERT_TRUE(PressAndStep("LeaderBoardBarButton"));
  EXPECT_EQ(gps->DashBoardBarImage->GetComponent<Animator>()->currentClip(), "LederBoardOpen");
  // Counts cannot be negative, so a sum of 0 means that none of the three calls was made.
  EXPECT_EQ(service->calls.initialize + service->calls.activate + service->calls.authenticate, 0);
}

TEST_F(MainSceneStoreTest, TheSecondChanceButtonFollowsTheRewardedPlacement) {
  for (bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    // Set before Start in both passes, because the ad service outlives the scene and would keep
    // the value of the pass before.
    h.engine().GetSystem<AdService>()->rewardedReady = ready;
    ASSERT_NO_FATAL_FAILURE(Start());
    h.Step(1);
    server->GameOver();
    // FindAny has to return the button in the pass where it is hidden too.
    EXPECT_EQ(h.FindAny("SecondChanceButton")->activeSelf(), ready);
  }
}

TEST_F(MainSceneStoreTest, TheLevelPassedTextOfLevelTenIsInTheChosenFrench) {
  persist::Sohraniatel r = Returning(0);
  // Levels are saved counting from 0 and shown from 1, so 9 reads as level 10. UserLangSave marks
  // French as the player's choice, which the device's language does not override.
  r.LevelSave = 9;
  r.LangSystemSave = "French";
  r.UserLangSave = true;
  WriteSave(r);
  ASSERT_NO_FATAL_FAILURE(Start());
  h.Step(1);
  server->PassedTLevel();
  h.Step(1);
  GameObject* text = nullptr;
  // The text is created while the game runs, so it is found by its component rather than through a
  // reference in the scene.
  h.scene().ForEachObject([&](GameObject& o) {
    if (o.GetComponent<PassedText>()) text = &o;
  });
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetComponent<Text>()->text, "Niveau:\n10\npassé");
}

TEST_F(MainSceneStoreTest, TheLevelPassedTextRisesOnItsClipAndHandsOverOnce) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PressAndStep("StartButton"));
  const int level = save->LevelLoad;
  server->PassedTLevel();
  GameObject* text = nullptr;
  // Searches again on every frame, as the text may not exist yet when the wait begins. 500 is
  // compared exactly because the text must come to rest there, and 600 frames is the limit if it
  // never does.
  ASSERT_TRUE(h.StepUntil(
      [&] {
        h.scene().ForEachObject([&](GameObject& o) {
          if (o.GetComponent<PassedText>()) text = &o;
        });
        return text && text->transform()->localPosition().y == 500.0f;
      },
      600))
      << "the clip never left the text at 491";
  EXPECT_EQ(text->parent()->tag, "Canvas");
  EXPECT_FALSE(text->GetComponent<Animator>()->enabled);
  EXPECT_EQ(save->LevelLoad, level + 1);
  // The text stays at its final height, so a check made every frame could pass the level again; 60
  // more frames show that it does not.
  h.Step(60);
  EXPECT_EQ(save->LevelLoad, level + 1) << "handed over once";
  EXPECT_EQ(text->transform()->localPosition().y, 500.0f);
}

TEST_F(MainSceneStoreTest, ABonusTextCopyShrinksAwayAndTheTemplateStays) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PressAndStep("StartButton"));
  GameObject* tmpl = server->BonusInfoTextGame->gameObject();
  ASSERT_TRUE(tmpl->isTemplate());
  server->CreateInfoBonusText(0.0f);
  GameObject* copy = nullptr;
  // The template carries the same component, so it has to be filtered out or it could be taken for
  // the copy.
  h.scene().ForEachObject([&](GameObject& o) {
    if (o.GetComponent<InfoBonusText>() && !o.isTemplate()) copy = &o;
  });
  ASSERT_NE(copy, nullptr);
  // The Ref turns false when the object is destroyed, which can be tested without touching the raw
  // pointer. `copy` may be used only while this holds.
  Ref<GameObject> alive(copy);
  const float y0 = copy->transform()->localPosition().y;
  h.Step(24);
  ASSERT_TRUE(alive);
  // The copy rises 3 units a frame, 24 * 3 = 72, and is destroyed on the 25th.
  EXPECT_FLOAT_EQ(copy->transform()->localPosition().y, y0 + 72.0f);
  h.Step(1);
  EXPECT_FALSE(alive);
  // The shrinking must act on the copy alone; a scaled template would make every later bonus text
  // start too small.
  EXPECT_EQ(tmpl->transform()->localScale(), (Vector3{1, 1, 1}));
}

TEST_F(MainSceneStoreTest, ThePanelsButtonBoxesMatchTheirRects) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PressAndStep("BallPanelButton"));
  for (const char* name : {"ExtraCristalButton", "LeaderBoardBarButton"}) {
    GameObject* o = h.FindAny(name);
    auto* rect = o->GetComponent<RectTransform>();
    // The collider keeps a size of its own, so resizing one of these buttons means changing both
    // values.
    EXPECT_EQ(o->GetComponent<BoxCollider2D>()->size, (Vector2{rect->width, rect->height})) << name;
  }
}

}  // namespace
}  // namespace rd::test

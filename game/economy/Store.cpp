/*
 * Keeps the skin slots in step with the save record. The Select methods edit the record
 * (ownership, the active flag, the skin in use) and then call CheckStore, which redraws the slots
 * from it and writes it out. CheckStore first resets the slots, then lights the ready ones by
 * group: 1 to 3 daily, 4 and 5 social, 6 and up for crystals. For a daily slot DayActiveLoad holds
 * the unlock stamp, then 1 once TimerDay has unlocked it, then 2 once it has been chosen.
 */
#include "game/economy/Store.h"

#include "game/economy/ticks.h"
#include "game/manager/Server.h"
#include "game/persist/SaveLoad.h"
#include "game/services/AdsCotrol.h"
#include "game/services/GPS.h"
#include "game/services/GPSControl.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"

namespace {

constexpr rd::Color kWhite{1, 1, 1, 1};
constexpr rd::Color kGreen{0, 1, 0, 1};
// Used by both the ready test in CheckStore and the deduction in SelectPaid, which must agree.
constexpr int kCrystalPrice = 300;
constexpr std::int64_t kDay = 864'000'000'000;              // 24 h in ticks
constexpr std::int64_t kExtraCristalWait = 72'000'000'000;  // 2 h in ticks

// References left unset are skipped, so the loops can run over all 100 slots even where the scene
// fills fewer.
template <class C>
void Enable(const rd::Ref<C>& c, bool on) {
  if (c) c->enabled = on;
}

void Show(const rd::Ref<rd::GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

}  // namespace

void Store::CheckStore() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  if (auto* server = gameObject()->GetComponent<Server>()) server->CheckCristal();
  // Must come before the drawing: on a first run it makes slot 0 owned and active, and the loops
  // below read that.
  CheckFirstStart();
  Enable(MainRadyImage, false);

  // A stamp 5 s ahead gives 50,000,000, above the limit, and the button stays as it is; a passed
  // stamp gives a negative number and shows it.
  if (economy::TicksBetween(save->ExtraCristalTimeLoad, engine().device().NowTicks()) <= economy::kUnderOneSecond) {
    if (auto* ads = gameObject()->GetComponent<AdsCotrol>()) ads->ExtraCristalButtonCheck();
    Show(ExtraCristalButton, true);
  }

  for (int i = 0; i < CountStoreElements; ++i) {
    if (SelectImage[i]) SelectImage[i]->color = kWhite;
    Enable(ReadyImage[i], false);
    Show(PriceImage[i], false);
    // Buttons of slots not owned go off here, and the group loops below turn them back on where
    // the slot can be taken. An owned slot's button is left untouched.
    if (!save->PaidBallLoadNew[i]) {
      Show(PriceImage[i], true);
      Enable(BuyButton[i], false);
    }
    if (save->ActiveBallLoadNew[i] && SelectImage[i]) SelectImage[i]->color = kGreen;
  }

  for (int k = 1; k <= 3; ++k) {
    // The index is k - 1 because DayActiveLoad starts at slot 1. Only the value 1 earns a ready
    // mark; after SelectDaily writes 2 the slot stays owned but is no longer announced.
    if (save->PaidBallLoadNew[k] && save->DayActiveLoad[k - 1] == 1) {
      Enable(ReadyImage[k], true);
      Enable(BuyButton[k], true);
      Enable(MainRadyImage, true);
    }
  }

  for (int k = 4; k <= 5; ++k) {
    // Offline, a social slot that is not owned keeps the disabled button from the reset loop.
    if (engine().device().IsReachable() && !save->PaidBallLoadNew[k]) {
      Enable(BuyButton[k], true);
      Enable(ReadyImage[k], true);
      Enable(MainRadyImage, true);
    }
  }

  for (int i = 6; i < CountStoreElements; ++i) {
    // At 299 crystals these buttons stay off; at 300 every slot here that is not owned becomes
    // ready. SelectPaid relies on this test.
    if (!save->PaidBallLoadNew[i] && save->CristalCountLoad >= kCrystalPrice) {
      Enable(ReadyImage[i], true);
      Enable(MainRadyImage, true);
      Enable(BuyButton[i], true);
    }
  }

  // The Select methods do not save themselves; their changes reach the file through this call.
  save->Save();
}

// Sets up a fresh record once, guarded by FirstTimeLoad. It expects SaveLoad to be present, which
// CheckStore has checked before calling.
void Store::CheckFirstStart() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (save->FirstTimeLoad) return;
  save->PaidBallLoadNew[0] = true;
  save->ActiveBallLoadNew[0] = true;
  save->FirstTimeLoad = true;
  // Slots 1, 2 and 3 fall due 24, 48 and 72 hours after this first run.
  save->DayActiveLoad[0] = economy::TicksAfter(engine().device().NowTicks(), kDay);
  save->DayActiveLoad[1] = economy::TicksAfter(engine().device().NowTicks(), 2 * kDay);
  save->DayActiveLoad[2] = economy::TicksAfter(engine().device().NowTicks(), 3 * kDay);
}

void Store::SelectPaid(int slot) {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  // All flags are cleared before one is set, so a single slot is active and drawn green.
  save->ActiveBallLoadNew.fill(false);
  // No balance test: the refresh enables a button that is not owned only from 300 crystals on.
  if (!save->PaidBallLoadNew[slot]) {
    save->CristalCountLoad -= kCrystalPrice;
    save->PaidBallLoadNew[slot] = true;
  }
  save->ActiveBallLoadNew[slot] = true;
  save->BallSkinLoad = slot;
  // The refresh must follow the deduction: buying at 350 crystals leaves 50, and it then disables
  // the other crystal slots not yet owned.
  CheckStore();
}

void Store::SelectDaily(int slot) {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  save->ActiveBallLoadNew.fill(false);
  save->ActiveBallLoadNew[slot] = true;
  save->BallSkinLoad = slot;
  // As a stamp, 2 lies long in the past, so TimerDay shows no countdown for it, and the ready test
  // for exactly 1 fails.
  save->DayActiveLoad[slot - 1] = 2;
  CheckStore();
}

void Store::SelectSocial(int slot, const char* url) {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  save->ActiveBallLoadNew.fill(false);
  // The page reports nothing back: visiting it is taken as the price, on every press.
  engine().device().OpenUrl(url);
  save->PaidBallLoadNew[slot] = true;
  save->ActiveBallLoadNew[slot] = true;
  save->BallSkinLoad = slot;
  CheckStore();
}

void Store::SelectBuy0() { SelectPaid(0); }
void Store::SelectBuy1() { SelectDaily(1); }
void Store::SelectBuy2() { SelectDaily(2); }
void Store::SelectBuy3() { SelectDaily(3); }
void Store::SelectBuy4() { SelectSocial(4, GPS::social_page_1_url); }
void Store::SelectBuy5() { SelectSocial(5, GPS::social_page_2_url); }
void Store::SelectBuy6() { SelectPaid(6); }
void Store::SelectBuy7() { SelectPaid(7); }
void Store::SelectBuy8() { SelectPaid(8); }
void Store::SelectBuy9() { SelectPaid(9); }
void Store::SelectBuy10() { SelectPaid(10); }
void Store::SelectBuy11() { SelectPaid(11); }
void Store::SelectBuy12() { SelectPaid(12); }
void Store::SelectBuy13() { SelectPaid(13); }
void Store::SelectBuy14() { SelectPaid(14); }
void Store::SelectBuy15() { SelectPaid(15); }

void Store::ExtraCristalAds() { ExtraCristal(); }

void Store::ExtraCristal() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  // Set before CheckStore runs below; with the old stamp still in place that refresh would show
  // the button again.
  save->ExtraCristalTimeLoad = economy::TicksAfter(engine().device().NowTicks(), kExtraCristalWait);
  save->CristalCountLoad += 20;
  Show(ExtraCristalButton, false);
  save->Save();
  CheckStore();
}

void Store::ShowLearedBoard() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  GPSControl::PostToLeaderBoard(save->RecordLoad);
  GPSControl::ShowLeadeBoard();
}

REFLECT_COMPONENT(Store) {
  FIELD(MainRadyImage);
  FIELD(SelectImage);
  FIELD(ReadyImage);
  FIELD(PriceImage);
  FIELD(BuyButton);
  FIELD(LeaderBoardButton);
  FIELD(ExtraCristalButton);
  METHOD(CheckStore);
  METHOD(SelectBuy0);
  METHOD(SelectBuy1);
  METHOD(SelectBuy2);
  METHOD(SelectBuy3);
  METHOD(SelectBuy4);
  METHOD(SelectBuy5);
  METHOD(SelectBuy6);
  METHOD(SelectBuy7);
  METHOD(SelectBuy8);
  METHOD(SelectBuy9);
  METHOD(SelectBuy10);
  METHOD(SelectBuy11);
  METHOD(SelectBuy12);
  METHOD(SelectBuy13);
  METHOD(SelectBuy14);
  METHOD(SelectBuy15);
  METHOD(ExtraCristalAds);
  METHOD(ExtraCristal);
  METHOD(ShowLearedBoard);
}

#pragma once
// The ball-skin store on the manager object: 100 slots drawn from the save record.
#include <array>

#include "platform/scene/registry.h"
#include "platform/ui/components.h"

class Store : public rd::Component {
  RD_COMPONENT(Store)
 public:
  /// One ready mark for the whole store: some slot is ready.
  rd::Ref<rd::Image> MainRadyImage;
  /// Frame of each slot: white normally, green for the skin in use.
  std::array<rd::Ref<rd::Image>, 100> SelectImage{};
  /// Each slot's own ready mark.
  std::array<rd::Ref<rd::Image>, 100> ReadyImage{};
  /// Each slot's price tag, shown while the slot is not owned (daily slots hold the countdown text).
  std::array<rd::Ref<rd::GameObject>, 100> PriceImage{};
  /// Each slot's button; slots 0 to 15 call SelectBuy0 ... SelectBuy15.
  std::array<rd::Ref<rd::Button>, 100> BuyButton{};
  /// Held for the scene; nothing reads or writes it.
  rd::Ref<rd::Button> LeaderBoardButton;
  /// The extra-crystal button, shown and hidden as a whole.
  rd::Ref<rd::GameObject> ExtraCristalButton;

  /// Redraws the panel from the save record, offers the extra crystals, writes the file.
  void CheckStore();
  void SelectBuy0();
  void SelectBuy1();
  void SelectBuy2();
  void SelectBuy3();
  void SelectBuy4();
  void SelectBuy5();
  void SelectBuy6();
  void SelectBuy7();
  void SelectBuy8();
  void SelectBuy9();
  void SelectBuy10();
  void SelectBuy11();
  void SelectBuy12();
  void SelectBuy13();
  void SelectBuy14();
  void SelectBuy15();
  /// Extra-crystal button: grants at once (no advertisement is shown).
  void ExtraCristalAds();
  /// 20 crystals and a two-hour cool-down.
  void ExtraCristal();
  /// Leaderboard button: posts the record, then shows the board.
  void ShowLearedBoard();

 private:
  static constexpr int CountStoreElements = 100;
  static_assert(CountStoreElements == 100, "the slot arrays are sized for 100 slots");

  void CheckFirstStart();
  // The shared body of the crystal slots (and of slot 0, which is owned from the first start).
  void SelectPaid(int slot);
  // Slots 1 to 3: owned by the daily unlock; choosing one ends its ready mark for good.
  void SelectDaily(int slot);
  // Slots 4 and 5: opening the social page takes the skin.
  void SelectSocial(int slot, const char* url);
};

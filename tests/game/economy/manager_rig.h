/*
 * Wires up, in an empty scene, the references between the manager's components and the interface
 * objects they work on. The constructor does it all in order: components first, then the objects,
 * then the pointers to them. Afterwards a test steps the harness or calls the components, and
 * reads the result through the small query methods, which look at the live objects each time and
 * cache nothing.
 */
#pragma once
// A manager object built by hand with the store's 100 slots, for tests that drive the
// store, the timers, the languages and the services without the rest of the game.
#include <filesystem>
#include <string>

#include "game/economy/Store.h"
#include "game/economy/TimerDay.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/services/AdsCotrol.h"
#include "game/services/GPSControl.h"
#include "game/ui/Localizator.h"
#include "harness/harness.h"
#include "platform/ui/components.h"

namespace rd::test {

// Clock ticks are 100 ns long, so a second is 10,000,000 of them. An hour is 36,000,000,000, which
// no longer fits in 32 bits; keep sums with Now() in 64.
inline constexpr std::int64_t kSecond = 10'000'000;
inline constexpr std::int64_t kHour = 3600 * kSecond;

// The rig only borrows: the harness must outlive it, and it frees none of the objects it points
// to. `timer` stays null unless it was asked for.
struct ManagerRig {
  Harness& h;
  GameObject* manager = nullptr;
  SaveLoad* save = nullptr;
  Store* store = nullptr;
  TimerDay* timer = nullptr;
  Localizator* loc = nullptr;
  AdsCotrol* ads = nullptr;
  GPSControl* gps = nullptr;
  GameObject* secondChance = nullptr;
  GameObject* bar = nullptr;
  Button* leaderBoardButton = nullptr;

  /// Builds the manager in an empty scene; the timer only when asked (it unlocks as soon as it runs).
  explicit ManagerRig(Harness& harness, bool withTimer = false) : h(harness) {
    // Has to come first, because everything below is created in the scene that is current after
    // this call.
    h.LoadEmpty("Main");
    Scene& s = h.scene();
    GameObject* canvas = s.CreateObject("Canvas");
    canvas->tag = names::kCanvas;
    canvas->AddComponent<Canvas>();
    manager = s.CreateObject("Manager");
    save = manager->AddComponent<SaveLoad>();
    store = manager->AddComponent<Store>();
    if (withTimer) timer = manager->AddComponent<TimerDay>();
    loc = manager->AddComponent<Localizator>();
    ads = manager->AddComponent<AdsCotrol>();
    gps = manager->AddComponent<GPSControl>();

    // Only slots 0 to 15 get a target and handler, such as "Store.SelectBuy7" for slot 7; the
    // other 84 just fill the arrays. The price text hangs under the price object, where PriceText
    // looks for it.
    for (int i = 0; i < 100; ++i) {
      GameObject* slot = s.CreateObject("StoreSlot" + std::to_string(i), canvas);
      store->SelectImage[i] = slot->AddComponent<Image>();
      auto* button = slot->AddComponent<Button>();
      if (i < 16) {
        button->target = manager;
        button->handler = "Store.SelectBuy" + std::to_string(i);
      }
      store->BuyButton[i] = button;
      store->ReadyImage[i] = s.CreateObject("StoreReady" + std::to_string(i), slot)->AddComponent<Image>();
      GameObject* price = s.CreateObject("StorePrice" + std::to_string(i), slot);
      s.CreateObject("StorePriceText" + std::to_string(i), price)->AddComponent<Text>();
      store->PriceImage[i] = price;
    }
    store->MainRadyImage = s.CreateObject("StoreReadyMark", canvas)->AddComponent<Image>();
    // The store and the ads component share this one object, so a change made by either is seen by
    // both. It starts hidden, so a test can tell when it is offered.
    GameObject* extra = s.CreateObject("ExtraCristalButton", canvas);
    extra->SetActive(false);
    store->ExtraCristalButton = extra;
    ads->ExtraCristalButton = extra;
    secondChance = s.CreateObject("SecondChanceButton", canvas);
    secondChance->SetActive(false);
    ads->SecondChanceButton = secondChance;

    bar = s.CreateObject("DashBoardBarImage", canvas);
    bar->AddComponent<Animator>();
    gps->DashBoardBarImage = bar;
    leaderBoardButton = s.CreateObject("LeaderBoardButton", bar)->AddComponent<Button>();
    leaderBoardButton->interactable = false;
    gps->LeaderBoardButton = leaderBoardButton;
    store->LeaderBoardButton = leaderBoardButton;

    // The texts must exist before the lookups below, since Named returns null for a name it cannot
    // find.
    for (const char* name : {"LangText", "ContinueText", "LevelText", "RestartText", "NextLevelText", "StartText"})
      s.CreateObject(name, canvas)->AddComponent<Text>();
    loc->LangText = Named<Text>("LangText");
    loc->ContinueText = Named<Text>("ContinueText");
    loc->LevelText = Named<Text>("LevelText");
    loc->RestartText = Named<Text>("RestartText");
    loc->NextLevelText = Named<Text>("NextLevelText");
    loc->StartText = Named<Text>("StartText");
  }

  template <class T>
  T* Named(const std::string& name) const {
    // Null both when no object has the name and when the object lacks the component.
    GameObject* o = h.FindAny(name);
    return o ? o->GetComponent<T>() : nullptr;
  }

  std::string SaveFile() const { return persist::SaveFilePath(h.dataDir()); }
  bool SaveExists() const { return std::filesystem::exists(SaveFile()); }
  /// Removes the save file, so that the next write can be seen.
  void ForgetSave() const { std::filesystem::remove(SaveFile()); }

  std::int64_t Now() { return h.device().NowTicks(); }

  // Slot indices are not checked here or in the queries below; they must lie in 0 to 99.
  bool Ready(int i) const { return store->ReadyImage[i]->enabled; }
  bool ButtonOn(int i) const { return store->BuyButton[i]->enabled; }
  bool PriceShown(int i) const { return store->PriceImage[i]->activeSelf(); }
  // An exact match with opaque pure green, the colour the store gives the skin in use.
  bool Green(int i) const { return store->SelectImage[i]->color == Color{0, 1, 0, 1}; }
  bool SummaryMark() const { return store->MainRadyImage->enabled; }
  std::string PriceText(int i) const { return store->PriceImage[i]->GetComponentInChildren<Text>(true)->text; }
};

}  // namespace rd::test

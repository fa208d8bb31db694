/*
 * Prepares an engine to run the game: component types and clips are registered once per process,
 * then each engine gets its own recorder and save keeper among the engine's systems. Background
 * saving is a separate step for after InstallSystems, because it looks up the keeper installed
 * there.
 */
#include "game/setup.h"

#include <memory>

#include "game/bot/AutoPlayer.h"
#include "game/economy/CristalBalance.h"
#include "game/economy/PriceShake.h"
#include "game/economy/Store.h"
#include "game/economy/TimerDay.h"
#include "game/field/BallCotrol.h"
#include "game/field/CoordLet.h"
#include "game/field/CristalControl.h"
#include "game/field/DestroySpereControl.h"
#include "game/field/ExposionSegmentControl.h"
#include "game/field/MoveAll.h"
#include "game/field/PlatformControl.h"
#include "game/field/PlatformSegmentControl.h"
#include "game/field/SavePlatformControl.h"
#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "game/field/UpDown.h"
#include "game/manager/LoadScene.h"
#include "game/manager/Server.h"
#include "game/persist/SaveLoad.h"
#include "game/runs/recorder.h"
#include "game/services/AdsCotrol.h"
#include "game/services/GPSControl.h"
#include "game/ui/Audio.h"
#include "game/ui/BoxForButtons.h"
#include "game/ui/InfoBonusText.h"
#include "game/ui/Localizator.h"
#include "game/ui/PassedText.h"
#include "game/ui/SceneWord.h"
#include "game/ui/ShowTogether.h"
#include "platform/core/threads.h"
#include "platform/runtime.h"

namespace game {

void RequireClips();  // game/ui/clips.cpp

void RegisterComponents() {
  // A function-local static is initialised once, even with several threads calling, so later calls
  // skip the registration.
  static const bool registered = rd::RegisterComponents<
      // field
      BallCotrol, CoordLet, CristalControl, DestroySpereControl, ExposionSegmentControl, MoveAll, PlatformControl,
      PlatformSegmentControl, SavePlatformControl, SegmentControl, Tramplin, UpDown,
      // manager
      LoadScene, Server,
      // economy
      CristalBalance, PriceShake, Store, TimerDay,
      // ui
      Audio, BoxForButtons, InfoBonusText, Localizator, PassedText, SceneWord, ShowTogether,
      // services, save, bot
      AdsCotrol, GPSControl, SaveLoad, AutoPlayer>();
  (void)registered;
  // RequireClips returns nothing, so the comma expression supplies the true that the static needs.
  static const bool clips = (RequireClips(), true);
  (void)clips;
}

void InstallSystems(rd::Engine& engine) {
  RegisterComponents();
  rd::GameSystemSlots slots;
  // The slots hold functions rather than systems, so a fresh recorder and keeper are made for the
  // engine passed in and none is shared between engines.
  slots.beforeCanvas = [](rd::Engine& e) { e.AddSystem(std::make_shared<runs::RunRecorder>()); };
  slots.beforeDrawing = [](rd::Engine& e) { e.AddSystem(std::make_shared<persist::SaveKeeper>()); };
  rd::InstallEngineSystems(engine, slots);
}

void WriteSavesInBackground(rd::Engine& engine) {
  // Builds without threads drop the call. If the engine has no keeper, nothing happens either.
  if constexpr (rd::kHaveThreads)
    if (auto* keeper = engine.GetSystem<persist::SaveKeeper>()) keeper->WriteInBackground();
}

}  // namespace game

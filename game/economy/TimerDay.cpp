/*
 * Reads the three daily stamps every frame, writes the time left into the price tags of store
 * slots 1 to 3, and unlocks a slot when less than a second remains. An unlock changes the save
 * record and then has the store redraw itself from it. SaveLoad and Store must sit on the same
 * object; without either, nothing happens.
 */
#include "game/economy/TimerDay.h"

#include <cstdio>

#include "game/economy/Store.h"
#include "game/economy/ticks.h"
#include "game/persist/SaveLoad.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"
#include "platform/ui/components.h"

namespace {
constexpr std::int64_t kTicksPerHour = 36'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
}  // namespace

std::string TimerDay::FormatLeft(std::int64_t ticksLeft) {
  if (ticksLeft < 0) ticksLeft = 0;
  // Example: 936,610,000,000 ticks are 26 whole hours and 93,661 seconds; taking off 93,600 leaves
  // 61, so the text is "26:01:01".
  const std::int64_t hours = ticksLeft / kTicksPerHour;
  const std::int64_t s = ticksLeft / kTicksPerSecond;
  const std::int64_t minutes = (s - hours * 3600) / 60;
  const std::int64_t seconds = (s - hours * 3600) % 60;
  // "00" for each number: at least two digits; hours keep counting past 99.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                static_cast<long long>(seconds));
  return buf;
}

void TimerDay::Update() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  auto* store = gameObject()->GetComponent<Store>();
  if (!save || !store) return;
  rd::Device& device = engine().device();

  // Countdown texts, kept current every frame whether or not the store is open.
  for (int k = 0; k < 3; ++k) {
    std::int64_t r = economy::TicksBetween(save->DayActiveLoad[k], device.NowTicks());
    // Slots already unlocked hold 1 or 2 instead of a stamp, which gives a negative difference and
    // leaves their text alone.
    if (r >= kTicksPerSecond) {
      r = economy::TicksBetween(save->DayActiveLoad[k], device.NowTicks());
      rd::GameObject* price = store->PriceImage[k + 1].get();
      if (auto* text = price ? price->GetComponentInChildren<rd::Text>(true) : nullptr) {
        const std::int64_t seconds = r / kTicksPerSecond;
        if (seconds != shownSeconds_[k]) {
          shownSeconds_[k] = seconds;
          shown_[k] = FormatLeft(r);
        }
        // Compared with the label itself rather than the cached seconds, so a text changed
        // elsewhere is put right on the next frame.
        if (text->text != shown_[k]) text->text = shown_[k];
      }
    }
  }

  // Unlocks. The refresh hides the price tag of an owned slot, so each slot unlocks once.
  for (int k = 0; k < 3; ++k) {
    std::int64_t r = economy::TicksBetween(save->DayActiveLoad[k], device.NowTicks());
    rd::GameObject* price = store->PriceImage[k + 1].get();
    // The limit of 9,999,999 meets the countdown's 10,000,000 without a gap. An active price tag
    // stands for a slot that is not owned.
    if (r <= economy::kUnderOneSecond && price && price->activeSelf()) {
      save->PaidBallLoadNew[k + 1] = true;
      // Ownership and this mark must be in the record before CheckStore, which reads both to hide
      // the tag and light the ready mark.
      save->DayActiveLoad[k] = 1;
      store->CheckStore();
      save->Save();
    }
  }
}

REFLECT_COMPONENT(TimerDay) {}

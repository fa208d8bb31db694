#include "game/ui/Audio.h"

#include "game/persist/SaveLoad.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"

namespace {
void SetMute(const rd::Ref<rd::AudioSource>& s, bool mute) {
  if (s) s->mute = mute;
}
}  // namespace

void Audio::CheckMusicSound() {
  const SaveLoad* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  // Only the mute flags: sources keep playing, volumes and positions stay.
  SetMute(MainTheme, save->OffMusicLoad);
  const bool off = save->OffSoundLoad;
  SetMute(DoneRing, off);
  SetMute(Cristal, off);
  SetMute(Crash, off);
  SetMute(Win, off);
  SetMute(Error, off);
  SetMute(Platform, off);
  SetMute(Click, off);
  for (int i = 0; i < CountStoreElements; ++i) SetMute(BallMusic[i], off);
}

void Audio::Vibro(std::int64_t VibroLong) {
  const SaveLoad* save = gameObject()->GetComponent<SaveLoad>();
  if (save && !save->OffVibroLoad) engine().device().Vibrate(VibroLong);
}

rd::Routine Audio::WinCor() {
  const SaveLoad* save = gameObject()->GetComponent<SaveLoad>();
  if (save && save->OffSoundLoad) co_return;
  // Single precision on purpose: 1.0 minus 0.01 a hundred times stays just above 0,
  // so the fade takes 101 steps.
  float i = 1.0f;
  while (true) {
    if (Win) Win->volume = i;
    co_await rd::WaitForSeconds{0.03f};
    i -= 0.01f;
    if (i < 0.0f) co_return;
  }
}

REFLECT_COMPONENT(Audio) {
  FIELD(MainTheme);
  FIELD(DoneRing);
  FIELD(Crash);
  FIELD(Win);
  FIELD(Error);
  FIELD(Platform);
  FIELD(Cristal);
  FIELD(Click);
  FIELD(BallMusic);
  ROUTINE(WinCor);
}

#pragma once
// Every sound source of the game; applies the music and sound settings, vibrates on
// request and fades the win sound out.
#include <array>
#include <cstdint>

#include "platform/audio/audio_source.h"
#include "platform/scene/registry.h"

class Audio : public rd::Component {
  RD_COMPONENT(Audio)
 public:
  /// Number of ball skins, hence of skin sounds.
  static constexpr int CountStoreElements = 16;

  rd::Ref<rd::AudioSource> MainTheme;
  rd::Ref<rd::AudioSource> DoneRing;
  rd::Ref<rd::AudioSource> Crash;
  rd::Ref<rd::AudioSource> Win;
  rd::Ref<rd::AudioSource> Error;
  rd::Ref<rd::AudioSource> Platform;
  rd::Ref<rd::AudioSource> Cristal;
  rd::Ref<rd::AudioSource> Click;
  /// One touch sound per ball skin, indexed by BallSkinLoad.
  std::array<rd::Ref<rd::AudioSource>, CountStoreElements> BallMusic{};

  /// Mutes the music and the sounds as the settings say; nothing else.
  void CheckMusicSound();
  /// Vibrates for VibroLong ms unless vibration is off.
  void Vibro(std::int64_t VibroLong);
  /// Fades Win from 1.0 down in 0.01 steps every 0.03 s; nothing when sounds are off.
  rd::Routine WinCor();
};

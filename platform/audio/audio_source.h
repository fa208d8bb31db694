#pragma once
// A sound source. Play state, mute, volume and position live here; the audio system
// (SDL_mixer in a window, a recorder headless) follows them.
#include <string>

#include "platform/scene/registry.h"

namespace rd {

/// One source playing one clip from assets/audio.
class AudioSource : public Component {
  RD_COMPONENT(AudioSource)
 public:
  /// Clip name: assets/audio/<clip>.ogg.
  std::string clip;
  bool loop = false;
  bool playOnAwake = false;
  /// Mute keeps the volume.
  bool mute = false;
  float volume = 1.0f;
  /// The source's level in the mix, set by the scene: it multiplies `volume`, so the game's
  /// own volume changes (the fade of the win sound) keep the balance between sources.
  float gain = 1.0f;
  /// Treated as music (streamed, one at a time, exact seek).
  bool music = false;

  /// Starts from the current position (from 0 when it had stopped at the end).
  void Play() {
    if (finished_) position_ = 0.0f;
    playing_ = true;
    finished_ = false;
    ++plays_;
    if (playHook_) playHook_(*this);
  }
  /// Pauses; the position is kept.
  void Pause() { playing_ = false; }
  /// Stops and rewinds: the next Play starts from the beginning.
  void Stop() {
    playing_ = false;
    position_ = 0.0f;
    seekRequested_ = true;  // the audio system moves its own position back too
  }
  bool isPlaying() const { return playing_; }
  /// Playback position in seconds.
  float time() const { return position_; }
  void SetTime(float seconds) {
    position_ = seconds < 0 ? 0 : seconds;
    seekRequested_ = true;
  }
  /// Times Play was called (tests read it).
  int playCount() const { return plays_; }
  void OnCreate() override {
    if (playOnAwake) Play();
  }

  // Audio-system state.
  bool playing_ = false;
  bool finished_ = false;
  bool seekRequested_ = false;
  float position_ = 0.0f;
  int plays_ = 0;
  int channel_ = -1;
  /// Audio-system side: told of every Play as it happens (volume and mute of that moment).
  static inline void (*playHook_)(AudioSource&) = nullptr;
};

}  // namespace rd

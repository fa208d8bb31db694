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
  /// Starts over at the end instead of stopping.
  bool loop = false;
  /// Plays as soon as the component is created.
  bool playOnAwake = false;
  /// Mute keeps the volume.
  bool mute = false;
  /// 0..1; the mixer multiplies it by `gain`.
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
  /// Whether Play was called and neither Pause, Stop nor the clip's end came since.
  bool isPlaying() const { return playing_; }
  /// Playback position in seconds.
  float time() const { return position_; }
  /// Seeks; negative seconds read as 0. The audio system moves the sound there on its next frame.
  void SetTime(float seconds) {
    position_ = seconds < 0 ? 0 : seconds;
    seekRequested_ = true;
  }
  /// Times Play was called (tests read it).
  int playCount() const { return plays_; }
  /// Starts the clip when `playOnAwake` is set.
  void OnCreate() override {
    if (playOnAwake) Play();
  }

  // Audio-system state.
  /// Audio-system side: the source wants to be heard.
  bool playing_ = false;
  /// Audio-system side: the clip reached its end; the next Play starts from 0.
  bool finished_ = false;
  /// Audio-system side: SetTime moved the position since the mixer last looked.
  bool seekRequested_ = false;
  /// Audio-system side: the playback position in seconds.
  float position_ = 0.0f;
  /// Audio-system side: the Play count behind playCount().
  int plays_ = 0;
  /// Audio-system side: the mixer channel playing the clip, -1 for none.
  int channel_ = -1;
  /// Audio-system side: told of every Play as it happens (volume and mute of that moment).
  static inline void (*playHook_)(AudioSource&) = nullptr;
};

}  // namespace rd

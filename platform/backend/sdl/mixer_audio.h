#pragma once
// Sound over SDL_mixer: music sources stream through Mix_Music (OGG, exact position),
// effects play as chunks on channels; each source's play, pause, volume, mute and
// position are followed once a frame.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/scene/engine.h"

namespace rd {

/// The window run's audio system.
class MixerAudio : public System {
 public:
  /// Opens nothing until Open.
  MixerAudio();
  /// Stops every sound and closes the device.
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  /// Opens the audio device, falling back on SDL's dummy driver (silent); false when
  /// neither opens. `note` says what happened when it was not the real device.
  bool Open(std::string& note);
  /// Whether sound goes to the dummy driver.
  bool silent() const { return silent_; }
  /// The driver in use ("pulseaudio", "alsa", "dummy" ...).
  const std::string& driver() const { return driver_; }

  /// Whether an effect's clip has been decoded (or found missing), ready to play.
  bool EffectDecoded(const std::string& clip) const;

  /// Follows every source of the scene, once a frame after its updates. The effects the
  /// first scene holds are decoded one a frame, ahead of their first play.
  void Draw(Engine& engine) override;
  /// Stops the music: its source goes with the scene.
  void SceneUnloading(Engine& engine) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool silent_ = false;
  std::string driver_;
};

}  // namespace rd

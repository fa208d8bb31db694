#pragma once
// Audio without a sound card: sources advance by clock time and every Play is recorded.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/scene/engine.h"

namespace rd {

/// One Play of a source, as the listener would have heard it start.
struct PlayedClip {
  /// Clip name of the source.
  std::string clip;
  /// Name of the source's object.
  std::string object;
  /// Volume at the moment of Play.
  float volume = 1.0f;
  /// Mute flag at the moment of Play.
  bool mute = false;
  /// Whether the source loops.
  bool loop = false;
  /// Whether the source was music.
  bool music = false;
  /// Position the sound started from, in seconds.
  float position = 0.0f;
  /// Frame of the engine in which Play was called.
  long long frame = 0;
};

/// The audio system of headless runs and of windows without a sound device.
class HeadlessAudio : public System {
 public:
  /// Hooks AudioSource::Play so every play is recorded.
  HeadlessAudio();
  /// Unhooks AudioSource::Play.
  ~HeadlessAudio() override;
  /// Stands in for sound: a window's mixer, when it opens a sound device, removes it.
  StandIn standsInFor() const override { return StandIn::Sound; }

  /// Every Play since the start (or the last ClearPlayed), in order.
  const std::vector<PlayedClip>& PlayedClips() const { return played_; }
  /// Forgets the recorded plays.
  void ClearPlayed() { played_.clear(); }
  /// Length in seconds of assets/audio/<clip>.ogg (cached); nothing when the file is missing or unreadable.
  std::optional<double> ClipLength(const std::string& clip);

  /// Moves every playing source on by `seconds` of clock time.
  void Advance(Engine& engine, float seconds);
  /// Records a Play (called from AudioSource::Play).
  void OnPlay(AudioSource& source);

  /// Advances the sources by the frame's clock seconds (where a mixer would mix).
  void Draw(Engine& engine) override;

 private:
  std::vector<PlayedClip> played_;
  std::map<std::string, std::optional<double>, std::less<>> lengths_;
  std::vector<AudioSource*> sources_;
};

/// Seconds of sound in an Ogg Vorbis file's bytes: the last granule position over the sample rate.
std::optional<double> OggVorbisSeconds(std::string_view bytes);

}  // namespace rd

/*
 * Registers the source's settings by name, leaving its play state out.
 */
#include "platform/audio/audio_source.h"

namespace rd {

REFLECT_COMPONENT(AudioSource) {
  FIELD(clip);
  FIELD(loop);
  FIELD(playOnAwake);
  FIELD(mute);
  FIELD(volume);
  FIELD(gain);
  FIELD(music);
}

}  // namespace rd

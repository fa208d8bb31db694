#pragma once
// Small helpers the field pieces share: the skin index and sound sources.
#include "game/persist/SaveLoad.h"
#include "platform/audio/audio_source.h"

namespace field {

/// Skins the materials and trail colours are indexed by.
inline constexpr int kSkins = 16;

/// The chosen ball skin, kept inside the tables: a save edited by hand must not
/// index past the sixteen materials.
inline int Skin(const SaveLoad& save) {
  int s = save.BallSkinLoad;
  return (s >= 0 && s < kSkins) ? s : 0;
}

/// A sound source of Audio, or null when the scene left it unset.
inline rd::AudioSource* Source(const rd::Ref<rd::AudioSource>& s) { return s.get(); }

}  // namespace field

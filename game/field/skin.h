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

/// The source behind a field of Audio, whether it is held as a component or an object.
inline rd::AudioSource* Source(rd::AudioSource* s) { return s; }
inline rd::AudioSource* Source(const rd::Ref<rd::AudioSource>& s) { return s.get(); }
inline rd::AudioSource* Source(const rd::Ref<rd::GameObject>& o) {
  return o ? o->GetComponent<rd::AudioSource>() : nullptr;
}

}  // namespace field

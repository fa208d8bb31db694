#pragma once
// The skin index the field pieces share.
#include "game/persist/SaveLoad.h"

namespace field {

/// Skins the materials and trail colours are indexed by.
inline constexpr int kSkins = 16;

/// The chosen ball skin, kept inside the tables: a save edited by hand must not
/// index past the sixteen materials.
inline int Skin(const SaveLoad& save) {
  int s = save.BallSkinLoad;
  return (s >= 0 && s < kSkins) ? s : 0;
}

}  // namespace field

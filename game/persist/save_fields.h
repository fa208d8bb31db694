#pragma once
// The save's fields, each written once. The stored record, its visitor, SaveLoad's members,
// the two copies between them and SaveLoad's reflection are all made from this list, so a
// new field is one line here. The order is the order of the members in the file, and the
// first name is the member's name on disk: neither may change, or older saves stop loading.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace persist {

/// Slots of the store's skin arrays.
inline constexpr int kStoreSlots = 100;
/// Slots of the skin arrays of saves from before the store grew to a hundred.
inline constexpr int kOldStoreSlots = 13;

// Field types by name, so that none holds a comma inside the list.
using SlotFlags = std::array<bool, kStoreSlots>;
using OldSlotFlags = std::array<bool, kOldStoreSlots>;
using DayStamps = std::array<std::int64_t, 3>;
using OptionalText = std::optional<std::string>;  // none is written as ObjectNull

/// How a field crosses between SaveLoad and the record.
enum class Carry {
  Always,
  // The old 13-slot flags: once merged into the new ones (SaveOldInfo set) they are no
  // longer carried either way, and the record keeps its false values.
  UntilMerged,
};

}  // namespace persist

// X(type, name in the file, SaveLoad's member, carry), in file order; every field starts value-initialised.
#define PERSIST_SAVE_FIELDS(X)                                            \
  X(bool, SaveOldInfoSave, SaveOldInfoLoad, Always)                       \
  X(::persist::SlotFlags, ActiveBallSaveNew, ActiveBallLoadNew, Always)   \
  X(::persist::SlotFlags, PaidBallSaveNew, PaidBallLoadNew, Always)       \
  X(::persist::OldSlotFlags, ActiveBallSave, ActiveBallLoad, UntilMerged) \
  X(::persist::OldSlotFlags, PaidBallSave, PaidBallLoad, UntilMerged)     \
  X(::persist::OptionalText, LangSystemSave, LangSystemLoad, Always)      \
  X(bool, UserLangSave, UserLangLoad, Always)                             \
  X(bool, FirstTimeSave, FirstTimeLoad, Always)                           \
  X(bool, OffMusicSave, OffMusicLoad, Always)                             \
  X(bool, OffSoundSave, OffSoundLoad, Always)                             \
  X(bool, OffVibroSave, OffVibroLoad, Always)                             \
  X(bool, NextLevelBoolSave, NextLevelBoolLoad, Always)                   \
  X(bool, RestartGameBoolSave, RestartGameBoolLoad, Always)               \
  X(::persist::DayStamps, DayActiveSave, DayActiveLoad, Always)           \
  X(std::int64_t, ExtraCristalTimeSave, ExtraCristalTimeLoad, Always)     \
  X(std::int64_t, AdsTimeSave, AdsTimeLoad, Always)                       \
  X(float, PlayMusicTimeSave, PlayMusicTimeLoad, Always)                  \
  X(std::int32_t, RecordSave, RecordLoad, Always)                         \
  X(std::int32_t, CristalCountSave, CristalCountLoad, Always)             \
  X(std::int32_t, LetChanceSave, LetChanceLoad, Always)                   \
  X(std::int32_t, CountTowersSave, CountTowersLoad, Always)               \
  X(std::int32_t, LevelSave, LevelLoad, Always)                           \
  X(std::int32_t, BallSkinSave, BallSkinLoad, Always)                     \
  X(std::int32_t, LevelMultipillerSave, LevelMultipillerLoad, Always)

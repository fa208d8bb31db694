#pragma once
// The whole persistent state of the game, held for the run and kept in one file
// under the data directory ("/saves/save.jtb").
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "game/persist/Sohraniatel.h"
#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace persist {
/// Outlives the scene: the record that could not be written, while saving fails.
class SaveKeeper : public rd::System {
 public:
  /// The latest record not on disk; the next run's Load starts from it.
  std::optional<Sohraniatel> unsaved;
  /// The last write failed (the log has said so once).
  bool failing = false;
};
}  // namespace persist

class SaveLoad : public rd::Component {
  RD_COMPONENT(SaveLoad)
 public:
  /// The stored record (declared by the codec; named here as the game names it).
  using Sohraniatel = persist::Sohraniatel;

  static constexpr int CountStoreElements = 100;

  // --- fields, in declared order, with their first-start values -----------------------
  bool SaveOldInfoLoad = false;
  std::array<bool, CountStoreElements> ActiveBallLoadNew{};
  std::array<bool, CountStoreElements> PaidBallLoadNew{};
  std::array<bool, 13> ActiveBallLoad{};
  std::array<bool, 13> PaidBallLoad{};
  std::optional<std::string> LangSystemLoad;
  bool UserLangLoad = false;
  bool FirstTimeLoad = false;
  bool OffMusicLoad = false;
  bool OffSoundLoad = false;
  bool OffVibroLoad = false;
  bool NextLevelBoolLoad = false;
  bool RestartGameBoolLoad = false;
  std::array<std::int64_t, 3> DayActiveLoad{};
  std::int64_t ExtraCristalTimeLoad = 0;
  std::int64_t AdsTimeLoad = 0;
  float PlayMusicTimeLoad = 0.0f;
  int RecordLoad = 0;
  int CristalCountLoad = 0;
  int LetChanceLoad = 0;
  int CountTowersLoad = 0;
  int LevelLoad = 0;
  int BallSkinLoad = 0;
  int LevelMultipillerLoad = 0;

  /// Writes the fields to the file, atomically; a failed write is logged and the old file stays.
  void Save();
  /// Reads the file into the fields; a missing or unreadable file leaves the first-start values.
  void Load();
  /// Merges the 13-slot skin flags into the 100-slot ones once, then saves.
  void SaveOldInfoFunc();

  /// The fields as a record, as Save would write them.
  Sohraniatel ToRecord() const;
  /// Copies a wholly decoded record into the fields, as Load does.
  void FromRecord(const Sohraniatel& record);

  // Outcome of the last Save and Load, for tests and the log (not reflected).
  bool lastSaveOk_ = true;
  std::string lastError_;
};

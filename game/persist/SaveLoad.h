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

  static constexpr int CountStoreElements = persist::kStoreSlots;

  // --- fields, in file order, from the one list in save_fields.h; first start: all zero, false, none
#define PERSIST_SAVELOAD_MEMBER(type, file, member, carry) type member{};
  PERSIST_SAVE_FIELDS(PERSIST_SAVELOAD_MEMBER)
#undef PERSIST_SAVELOAD_MEMBER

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

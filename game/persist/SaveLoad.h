#pragma once
// The whole persistent state of the game, held for the run and kept in one file
// under the data directory ("/saves/save.jtb").
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "game/persist/Sohraniatel.h"
#include "game/persist/save_writer.h"
#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace persist {
/// Outlives the scene: the record not on disk yet (while saving fails, or while the writer
/// thread has it), and that thread when saves are written in the background.
class SaveKeeper : public rd::System {
 public:
  /// The latest record not on disk; the next run's Load starts from it.
  std::optional<Sohraniatel> unsaved;
  /// The last write failed (the log has said so once).
  bool failing = false;
  /// Writes what the writer thread still holds, and says how that went.
  ~SaveKeeper() override;
  /// Saves from now on go to a thread of their own (the app's runs); without it, each Save
  /// writes before it returns (tests, replays, a browser build without threads).
  void WriteInBackground();
  /// The writer thread, if saves go to one.
  SaveWriter* writer() const { return writer_.get(); }
  /// Hands `record` to the writer thread; it is kept here until it is on disk.
  void Submit(const std::string& dataDir, const Sohraniatel& record);
  /// Takes a write's outcome into the log and the fields above (`latest`: no newer record waits).
  void Written(const SaveWriteResult& result, const std::string& dataDir, bool latest);
  /// Hears of the writer's finished writes.
  void AfterUpdate(rd::Engine& engine) override;

 private:
  void TakeOutcome();

  std::unique_ptr<SaveWriter> writer_;
  std::uint64_t lastSubmitted_ = 0;
  std::string lastDataDir_;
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

  // Outcome of the last Save and Load, for tests and the log (not reflected); a Save handed to
  // the writer thread leaves them as they were.
  bool lastSaveOk_ = true;
  std::string lastError_;
};

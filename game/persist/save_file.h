#pragma once

#include <string>
#include <utility>

#include "game/persist/Sohraniatel.h"

namespace persist {

/// The saves directory: dataDir + "/saves" (plain concatenation).
std::string SaveDirPath(const std::string& dataDir);

/// The save file: dataDir + "/saves/save.jtb" (plain concatenation).
std::string SaveFilePath(const std::string& dataDir);

/// Outcome of a write: ok, or one line saying what failed (the old file is then untouched).
struct SaveWriteResult {
  SaveWriteResult(bool ok_ = false, std::string error_ = {}, std::string warning_ = {})
      : ok(ok_), error(std::move(error_)), warning(std::move(warning_)) {}
  bool ok = false;
  std::string error;
  /// Written and in place, but something after the rename failed (the directory's flush).
  std::string warning;
};

/// Replaces the save file whole: temp file in the same directory, fsync, rename over, fsync the directory.
SaveWriteResult WriteSaveFile(const std::string& dataDir, const Sohraniatel& record);

/// Test hook: does all that WriteSaveFile does up to the rename and stops there, as a crash at that point would.
SaveWriteResult WriteSaveFileStopBeforeRename(const std::string& dataDir, const Sohraniatel& record);

/// What a read found.
enum class SaveReadStatus { Missing, Loaded, Unreadable };

/// Outcome of a read: the record when Loaded; when Unreadable, one line naming the file, the fault and its offset.
struct SaveReadResult {
  SaveReadStatus status = SaveReadStatus::Missing;
  Sohraniatel record;   // first-start values unless Loaded
  std::string error;    // empty when Loaded or Missing
  std::string movedTo;  // where an unreadable file was put aside (not repeated in error), empty if not moved
};

/// Reads and decodes the file at path without changing anything on disk.
SaveReadResult ReadSaveFileAt(const std::string& path);

/// Start-up read of the save file: an unreadable file is renamed aside (save.jtb.unreadable-<time>) and kept.
SaveReadResult ReadSaveFile(const std::string& dataDir);

}  // namespace persist

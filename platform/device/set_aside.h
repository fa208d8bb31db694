#pragma once
// Files the game cannot read are kept for a look, never deleted and never overwritten.
#include <string>

namespace rd {

/// Renames `from` to `to` unless `to` exists (errno EEXIST then); 0 on success, -1 with errno
/// set otherwise. Atomic where the system and file system have renameat2's no-replace;
/// elsewhere (the browser's file system, some network ones) a check before the rename, as
/// the game is the only writer of its directory.
int RenameNoReplace(const std::string& from, const std::string& to);

/// Moves an unreadable file to PATH.unreadable-YYYYMMDD-HHMMSS (then -1, -2 … when that is
/// taken), so an earlier one kept aside stays. The new path, or "" with `error` set.
std::string MoveAsideUnreadable(const std::string& path, std::string& error);

}  // namespace rd

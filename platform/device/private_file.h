#pragma once
// Small files of the player's own (a board identity, a queue of runs) written whole or not
// at all, readable by the player alone.
#include <optional>
#include <string>

namespace rd {

/// Replaces `path` with `bytes`: a fresh temporary beside it (an old one is removed first and
/// the new one made exclusively, so nothing planted there is followed), flushed, renamed over
/// the old file, the directory flushed. The directory is made 0700 when missing. False (with
/// one log line naming `what`) when any step fails; the old file is then intact.
bool WritePrivateFile(const std::string& path, const std::string& bytes, unsigned mode, const std::string& what);

/// Reads `path` whole when it is at most `maxBytes`; nothing when it is missing. A file too
/// large to be ours sets `tooLarge`.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, bool& tooLarge);

/// Moves an unreadable file aside under a name that says so and when (kept, never deleted),
/// and logs one line naming `what`.
void SetAsideUnreadable(const std::string& path, const std::string& what);

}  // namespace rd

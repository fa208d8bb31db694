#pragma once
// Directories the game makes for its own files: private to the user, whatever the umask.
#include <string>

namespace rd {

/// Creates `path` and each missing parent as 0700 (existing ones are left as they are);
/// false with `error` set to one line naming the directory that could not be made.
bool MakePrivateDirectories(const std::string& path, std::string& error);

}  // namespace rd

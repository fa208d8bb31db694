#include "platform/device/private_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace rd {

bool MakePrivateDirectories(const std::string& path, std::string& error) {
  // Walk down from the root; a umask of 000 must not leave a world-writable directory
  // where another user could plant a link, so each new one gets its mode set explicitly.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);
      continue;
    }
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    error = "cannot create " + part + ": " + std::strerror(err == EEXIST ? ENOTDIR : err);
    return false;
  }
  return true;
}

}  // namespace rd

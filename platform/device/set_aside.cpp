/*
 * Renames a file to a timestamped sibling, adding a numbered suffix while the name is taken, and
 * hands back the new path or the reason it failed.
 */
#include "platform/device/set_aside.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace rd {

namespace {
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}
}  // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean the flag is unsupported here, so only they fall through to the check below.
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  struct stat st {};
  // lstat also sees a dangling symlink, which stat would report as missing.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

std::string MoveAsideUnreadable(const std::string& path, std::string& error) {
  const std::string base = path + ".unreadable-" + Timestamp();
  for (int i = 0; i < 1000; ++i) {
    const std::string to = i == 0 ? base : base + "-" + std::to_string(i);
    if (RenameNoReplace(path, to) == 0) return to;
    if (errno != EEXIST && errno != ENOTEMPTY) {
      error = std::strerror(errno);
      return {};
    }
  }
  error = "every name for it is taken";
  return {};
}

}  // namespace rd

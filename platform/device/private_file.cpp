/*
 * Replaces files so that a crash leaves the old contents or the new, reads them back under a size
 * limit, and has unreadable ones moved aside. WritePrivateFile() fills a temporary beside the
 * target, flushes it and renames it over the target; that order keeps the target whole, and
 * sharing a directory lets the rename work within one filesystem.
 */
#include "platform/device/private_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/device/private_dirs.h"
#include "platform/device/set_aside.h"

namespace rd {

bool WritePrivateFile(const std::string& path, const std::string& bytes, unsigned mode, const std::string& what) {
  std::filesystem::path p(path);
  std::string dirError;
  if (!p.parent_path().empty() && !MakePrivateDirectories(p.parent_path().string(), dirError)) {
    Log::Line(what + ": " + dirError);
    return false;
  }
  const std::string tmp = path + ".tmp";
  auto fail = [&](const std::string& step, int err) {
    Log::Line(what + ": cannot write " + path + " (" + step + "): " + std::strerror(err));
    return false;
  };
  // Whatever lies at the temporary name (a crash's leftover, a planted link) goes first.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail("remove old temporary", errno);
  // O_EXCL makes this fail rather than reuse a file that appeared after the unlink. The umask can
  // still clear bits of `mode`.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return fail("create temporary", errno);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in and the loop ends instead of spinning.
      err = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a power cut could leave the final name on an
  // incomplete file. The first error is kept: close() still runs but does not overwrite it.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fail("write", err);
  }
  // The rename itself lasts only once the directory is flushed.
  std::string dirPath = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
  int dir = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open the directory does not change the result, since the new file is already in
  // place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// A missing file and a failed read both give nullopt; tooLarge is what tells an oversized file
// apart from them.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, bool& tooLarge) {
  tooLarge = false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size > maxBytes) {
    tooLarge = true;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string s(static_cast<std::size_t>(size), '\0');
  // Asks for exactly the measured size, so a file that shrank meanwhile fails instead of coming
  // back padded with zeros.
  if (!in.read(s.data(), static_cast<std::streamsize>(s.size()))) return std::nullopt;
  return s;
}

void SetAsideUnreadable(const std::string& path, const std::string& what) {
  std::string error;
  const std::string aside = MoveAsideUnreadable(path, error);
  Log::Line(what + ": " + path + " is unreadable" +
            (aside.empty() ? ", left in place (" + error + ")" : ", moved to " + aside));
}

}  // namespace rd

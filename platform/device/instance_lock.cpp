#include "platform/device/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device/private_dirs.h"

namespace rd {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::Acquire(const std::string& dataDir, std::string& error) {
  if (!MakePrivateDirectories(dataDir, error)) return false;
  // The lock is on the directory itself: no lock file to leave behind, nothing stale after
  // a crash, and the kernel lets go when the process ends however it ends.
  const std::string& path = dataDir;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    error = err == EWOULDBLOCK
                ? "another ringdrop is already running on " + dataDir + " (one data directory is one game)"
                : "cannot lock " + path + ": " + std::strerror(err);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace rd

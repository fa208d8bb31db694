#pragma once
// One data directory is one game: a second instance on the same directory would interleave
// its saves with the first one's.
#include <string>

namespace rd {

/// Holds the data directory's lock while alive (the kernel drops it when the process ends,
/// however it ends).
class InstanceLock {
 public:
  /// Holds nothing until Acquire.
  InstanceLock() = default;
  /// Releases the lock if held.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  /// Makes the directory (0700) if needed and locks it; false with `error` set to one line
  /// when another instance holds it or it cannot be opened.
  bool Acquire(const std::string& dataDir, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace rd

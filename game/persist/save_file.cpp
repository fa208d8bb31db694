#include "game/persist/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "game/persist/nrbf_reader.h"
#include "game/persist/nrbf_writer.h"
#include "platform/device/private_dirs.h"
#include "platform/device/set_aside.h"

namespace persist {
namespace {

// A record is under a kilobyte; anything far larger is not a save file, and is
// not read into memory to find that out.
constexpr std::size_t kMaxFileSize = 1 << 20;

std::string ErrnoText(int err) { return std::strerror(err); }

// The most rings a tower can have: one at the first level, one more at each threshold
// the levels can reach. A threshold past the int range is never met, so the count ends there.
constexpr int MaxRingsPlayReaches() {
  int rings = 1;
  for (long long m = 4; m <= INT_MAX; m = m + m / 2 + m / 4) ++rings;
  return rings;
}

// Values that size the tower (a loop clones ten pieces per ring) must be ones play can reach:
// a flipped bit must not turn a start-up into minutes of cloning or an allocation failure.
std::string OutsidePlay(const Sohraniatel& r) {
  constexpr int kMaxRings = MaxRingsPlayReaches();
  if (r.CountTowersSave < 0 || r.CountTowersSave > kMaxRings) {
    return "CountTowersSave " + std::to_string(r.CountTowersSave) + " is outside what play reaches (0 to " +
           std::to_string(kMaxRings) + ")";
  }
  return {};
}

// Closes on every path out, so early returns cannot leak the descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Close reports errors of delayed writes on some file systems, so the write path asks for it.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Makes a rename or a new name in the directory survive a power cut.
bool SyncDir(const std::string& dir, std::string& error) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = "cannot open " + dir + " to flush it: " + ErrnoText(errno);
    return false;
  }
  // Some file systems cannot sync a directory at all; that is no failure of ours.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
    error = "cannot flush " + dir + ": " + ErrnoText(errno);
    return false;
  }
  return true;
}

SaveWriteResult WriteImpl(const std::string& dataDir, const Sohraniatel& record, bool stopBeforeRename) {
  try {
    const std::vector<std::uint8_t> bytes = EncodeSohraniatel(record);
    const std::string dir = SaveDirPath(dataDir);
    const std::string path = SaveFilePath(dataDir);
    std::string tmp = path + ".tmp";

    std::string error;
    if (!rd::MakePrivateDirectories(dir, error)) return {false, error};

    // A temp file left by a crash is stale: start it afresh, never append to it. Something
    // that cannot be unlinked there (a directory of that name) must not stop saving: take
    // another name beside it.
    ::unlink(tmp.c_str());
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    for (int i = 1; fd.get() < 0 && errno == EEXIST && i <= 8; ++i) {
      tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i);
      ::unlink(tmp.c_str());
      fd = Fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    if (fd.get() < 0) return {false, "cannot create " + tmp + ": " + ErrnoText(errno)};

    auto fail = [&](const std::string& what) {
      const int err = errno;
      ::unlink(tmp.c_str());
      return SaveWriteResult{false, what + " " + tmp + ": " + ErrnoText(err)};
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail("cannot write");
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail("cannot flush");
    if (fd.Close() != 0) return fail("cannot close");

    if (stopBeforeRename) return {true, ""};

    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      return {false, "cannot rename " + tmp + " to " + path + ": " + ErrnoText(err)};
    }
    // The new file is already in place: only the rename may not be on disk yet.
    if (!SyncDir(dir, error)) return {true, "", "wrote " + path + " but " + error};
    return {true, ""};
  } catch (const std::exception& e) {
    return {false, std::string("cannot save: ") + e.what()};
  }
}

bool MoveAside(const std::string& path, std::string& movedTo, std::string& error) {
  movedTo = rd::MoveAsideUnreadable(path, error);
  if (movedTo.empty()) return false;
  std::string ignored;
  SyncDir(std::filesystem::path(path).parent_path().string(), ignored);
  return true;
}

}  // namespace

std::string SaveDirPath(const std::string& dataDir) { return dataDir + "/saves"; }

std::string SaveFilePath(const std::string& dataDir) { return dataDir + "/saves/save.jtb"; }

SaveWriteResult WriteSaveFile(const std::string& dataDir, const Sohraniatel& record) {
  return WriteImpl(dataDir, record, false);
}

SaveWriteResult WriteSaveFileStopBeforeRename(const std::string& dataDir, const Sohraniatel& record) {
  return WriteImpl(dataDir, record, true);
}

SaveReadResult ReadSaveFileAt(const std::string& path) {
  SaveReadResult result;
  auto unreadable = [&](const std::string& what) {
    result.status = SaveReadStatus::Unreadable;
    result.error = path + ": " + what;
    return result;
  };
  try {
    // Non-blocking: a FIFO (or a device) put in the file's place must not hang the start-up
    // in open; the regular-file check below then refuses it without reading a byte.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
      // Nothing there (or a path through a non-directory): a first start.
      if (errno == ENOENT || errno == ENOTDIR) return result;
      return unreadable("cannot open: " + ErrnoText(errno));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return unreadable("cannot stat: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");

    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return unreadable("cannot read: " + ErrnoText(errno));
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
        return unreadable("larger than " + std::to_string(kMaxFileSize) + " bytes, not a save file");
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    NrbfDecodeResult decoded = DecodeSohraniatel(bytes);
    if (!decoded.ok) return unreadable(DescribeNrbfError(decoded.error));
    if (std::string why = OutsidePlay(decoded.record); !why.empty()) return unreadable(why);
    result.status = SaveReadStatus::Loaded;
    result.record = std::move(decoded.record);
    return result;
  } catch (const std::exception& e) {
    return unreadable(std::string("cannot read: ") + e.what());
  }
}

SaveReadResult ReadSaveFile(const std::string& dataDir) {
  const std::string path = SaveFilePath(dataDir);
  SaveReadResult result = ReadSaveFileAt(path);
  if (result.status != SaveReadStatus::Unreadable) return result;
  // Where it went is in movedTo; only a failed move adds to the message.
  std::string error;
  if (!MoveAside(path, result.movedTo, error)) result.error += "; could not move it aside: " + error;
  return result;
}

}  // namespace persist

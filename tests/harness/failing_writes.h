#pragma once
// Makes every file write of this process fail as on a full disk, root or not, while alive.
#include <signal.h>
#include <sys/resource.h>

namespace rd::test {

class FailingWrites {
 public:
  FailingWrites() {
    // A file-size limit turns write() into EFBIG instead of a signal once SIGXFSZ is ignored.
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit small = saved_;
    small.rlim_cur = 1;  // every file of more than a byte
    ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FailingWrites() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, SIG_DFL);
  }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_ {};
  bool ok_ = false;
};

}  // namespace rd::test

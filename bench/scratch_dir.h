#pragma once
// A data folder of one run under /tmp, removed when the run is over. Declared before the
// engine, it outlives it: the save's writer thread is done with the folder by then.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class ScratchDir {
 public:
  /// `stem` names the folder: /tmp/<stem>-XXXXXX.
  explicit ScratchDir(const std::string& stem) : path_("/tmp/" + stem + "-XXXXXX") {
    if (!mkdtemp(path_.data())) path_.clear();
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

  /// Empty when no folder could be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench

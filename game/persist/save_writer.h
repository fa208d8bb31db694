#pragma once
// Writes the save on a thread of its own, so that a frame never waits for the disk (a save is
// a temporary file, two flushes and a rename: milliseconds on a phone's flash).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "game/persist/Sohraniatel.h"
#include "game/persist/save_file.h"

namespace persist {

class SaveWriter {
 public:
  /// What one write came to; `number` is the one its Submit returned.
  struct Outcome {
    std::uint64_t number = 0;
    SaveWriteResult result;
  };

  SaveWriter();
  /// Writes what is still waiting, then stops.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  /// Queues `record` for `dataDir`, in place of any record still waiting (only the newest
  /// matters); returns the write's number, counting from 1.
  std::uint64_t Submit(std::string dataDir, Sohraniatel record);
  /// The newest finished write since the last call, if any.
  std::optional<Outcome> TakeOutcome();
  /// Waits until every record submitted so far is written (or has failed).
  void Flush();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<std::pair<std::string, Sohraniatel>> waiting_;
  std::uint64_t submitted_ = 0, waitingNumber_ = 0, finished_ = 0;
  std::optional<Outcome> outcome_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace persist

#include "game/persist/save_writer.h"

#include <utility>

namespace persist {

SaveWriter::SaveWriter() : thread_([this] { Run(); }) {}

SaveWriter::~SaveWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::uint64_t SaveWriter::Submit(std::string dataDir, Sohraniatel record) {
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    number = ++submitted_;
    waiting_.emplace(std::move(dataDir), std::move(record));
    waitingNumber_ = number;
  }
  wake_.notify_one();
  return number;
}

std::optional<SaveWriter::Outcome> SaveWriter::TakeOutcome() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(outcome_, std::nullopt);
}

void SaveWriter::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return finished_ == submitted_; });
}

void SaveWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Stopping still writes what waits: the last save of a run must reach the disk.
    wake_.wait(lock, [this] { return waiting_ || stopping_; });
    if (!waiting_) return;
    auto [dir, record] = std::move(*waiting_);
    waiting_.reset();
    const std::uint64_t number = waitingNumber_;
    lock.unlock();
    SaveWriteResult result = WriteSaveFile(dir, record);
    lock.lock();
    // Records replaced while waiting are finished with the one that replaced them.
    finished_ = number;
    outcome_ = Outcome{number, std::move(result)};
    idle_.notify_all();
  }
}

}  // namespace persist

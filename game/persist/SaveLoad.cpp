#include "game/persist/SaveLoad.h"

#include "game/persist/save_file.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"

SaveLoad::Sohraniatel SaveLoad::ToRecord() const {
  Sohraniatel r;
  const bool merged = SaveOldInfoLoad;
#define PERSIST_TO_RECORD(type, file, member, carry) \
  if (persist::Carry::carry == persist::Carry::Always || !merged) r.file = member;
  PERSIST_SAVE_FIELDS(PERSIST_TO_RECORD)
#undef PERSIST_TO_RECORD
  return r;
}

void SaveLoad::FromRecord(const Sohraniatel& r) {
  // A merged file's 13-slot members are ignored.
  const bool merged = r.SaveOldInfoSave;
#define PERSIST_FROM_RECORD(type, file, member, carry) \
  if (persist::Carry::carry == persist::Carry::Always || !merged) member = r.file;
  PERSIST_SAVE_FIELDS(PERSIST_FROM_RECORD)
#undef PERSIST_FROM_RECORD
}

namespace {

// A failure is said when saving starts failing, and again when it works, not at every attempt.
void SayWritten(const persist::SaveWriteResult& result, const std::string& dataDir, bool& failing) {
  if (!result.ok) {
    if (!failing)
      rd::Log::Line("save not written: " + result.error + " (progress is kept in memory while saving fails)");
    failing = true;
    return;
  }
  if (failing) rd::Log::Line("save written again: " + persist::SaveFilePath(dataDir));
  failing = false;
  if (!result.warning.empty()) rd::Log::Line("save written: " + result.warning);
}

}  // namespace

persist::SaveKeeper::~SaveKeeper() {
  if (!writer_) return;
  writer_->Flush();
  TakeOutcome();
}

void persist::SaveKeeper::WriteInBackground() {
  if (!writer_) writer_ = std::make_unique<SaveWriter>();
}

void persist::SaveKeeper::Submit(const std::string& dataDir, const Sohraniatel& record) {
  unsaved = record;
  lastDataDir_ = dataDir;
  lastSubmitted_ = writer_->Submit(dataDir, record);
}

void persist::SaveKeeper::Written(const SaveWriteResult& result, const std::string& dataDir, bool latest) {
  SayWritten(result, dataDir, failing);
  if (result.ok && latest) unsaved.reset();
}

void persist::SaveKeeper::AfterUpdate(rd::Engine&) {
  if (writer_) TakeOutcome();
}

void persist::SaveKeeper::TakeOutcome() {
  if (std::optional<SaveWriter::Outcome> done = writer_->TakeOutcome())
    Written(done->result, lastDataDir_, done->number == lastSubmitted_);
}

void SaveLoad::Save() {
  // The codec writes a temporary file and renames it over the old one, so a crash or a
  // full disk never leaves half a save. A failed write must not end the game: log it and
  // play on with the fields as they are; the next Save tries again.
  //
  // Until a record is on disk the engine keeps it across scene reloads, so the next run
  // starts from it and not from the older file: play goes on as if saved.
  const Sohraniatel record = ToRecord();
  const std::string& dataDir = engine().device().DataDirectory();
  persist::SaveKeeper* keeper = engine().GetSystem<persist::SaveKeeper>();
  if (keeper && keeper->writer()) {
    keeper->Submit(dataDir, record);
    return;
  }
  persist::SaveWriteResult w = persist::WriteSaveFile(dataDir, record);
  lastSaveOk_ = w.ok;
  if (!w.ok) lastError_ = w.error;
  if (!keeper) {
    bool failing = false;
    SayWritten(w, dataDir, failing);
    return;
  }
  if (!w.ok) keeper->unsaved = record;
  keeper->Written(w, dataDir, true);
}

void SaveLoad::Load() {
  // The whole file is decoded into a fresh record before any field changes, so a damaged
  // file never leaves the fields half old, half new. An unreadable file is moved aside by
  // the codec (kept, never deleted) and the start-up goes on as a first start.
  // A record not on disk yet (the disk would not take it, or the writer thread has it) is
  // newer than the file: start from it.
  if (persist::SaveKeeper* keeper = engine().GetSystem<persist::SaveKeeper>(); keeper && keeper->unsaved) {
    FromRecord(*keeper->unsaved);
    return;
  }
  persist::SaveReadResult r = persist::ReadSaveFile(engine().device().DataDirectory());
  switch (r.status) {
    case persist::SaveReadStatus::Missing: return;
    case persist::SaveReadStatus::Loaded: FromRecord(r.record); return;
    case persist::SaveReadStatus::Unreadable:
      lastError_ = r.error;
      rd::Log::Line("save unreadable, starting afresh: " + r.error +
                    (r.movedTo.empty() ? std::string(" (left in place)") : " (kept as " + r.movedTo + ")"));
      return;
  }
}

void SaveLoad::SaveOldInfoFunc() {
  if (!SaveOldInfoLoad) {
    // Flags are only raised: an old false flag never clears a new one.
    for (int i = 0; i < 13; ++i) {
      if (ActiveBallLoad[i]) ActiveBallLoadNew[i] = true;
      if (PaidBallLoad[i]) PaidBallLoadNew[i] = true;
    }
  }
  SaveOldInfoLoad = true;
  Save();
}

REFLECT_COMPONENT(SaveLoad) {
#define PERSIST_REFLECT(type, file, member, carry) FIELD(member);
  PERSIST_SAVE_FIELDS(PERSIST_REFLECT)
#undef PERSIST_REFLECT
}

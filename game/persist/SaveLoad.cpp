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

void SaveLoad::Save() {
  // The codec writes a temporary file and renames it over the old one, so a crash or a
  // full disk never leaves half a save. A failed write must not end the game: log it and
  // play on with the fields as they are; the next Save tries again.
  //
  // While writes fail, the record is kept by the engine across scene reloads, so the next
  // run starts from it and not from the older file: play goes on as if saved. The log says
  // when saving starts failing and when it works again, not at every attempt.
  const Sohraniatel record = ToRecord();
  persist::SaveWriteResult w = persist::WriteSaveFile(engine().device().DataDirectory(), record);
  persist::SaveKeeper* keeper = engine().GetSystem<persist::SaveKeeper>();
  lastSaveOk_ = w.ok;
  if (!w.ok) {
    lastError_ = w.error;
    if (!keeper || !keeper->failing)
      rd::Log::Line("save not written: " + w.error + " (progress is kept in memory while saving fails)");
    if (keeper) {
      keeper->failing = true;
      keeper->unsaved = record;
    }
    return;
  }
  if (keeper && keeper->failing)
    rd::Log::Line("save written again: " + persist::SaveFilePath(engine().device().DataDirectory()));
  if (keeper) {
    keeper->failing = false;
    keeper->unsaved.reset();
  }
  if (!w.warning.empty()) rd::Log::Line("save written: " + w.warning);
}

void SaveLoad::Load() {
  // The whole file is decoded into a fresh record before any field changes, so a damaged
  // file never leaves the fields half old, half new. An unreadable file is moved aside by
  // the codec (kept, never deleted) and the start-up goes on as a first start.
  // A record the disk would not take is newer than the file: start from it.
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

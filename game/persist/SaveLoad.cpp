#include "game/persist/SaveLoad.h"

#include "game/persist/save_file.h"
#include "platform/scene/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"

SaveLoad::Sohraniatel SaveLoad::ToRecord() const {
  Sohraniatel r;
  r.SaveOldInfoSave = SaveOldInfoLoad;
  // Once merged, the old 13-slot flags are no longer carried: the record keeps its false values.
  if (!SaveOldInfoLoad) {
    for (int i = 0; i < 13; ++i) {
      r.ActiveBallSave[i] = ActiveBallLoad[i];
      r.PaidBallSave[i] = PaidBallLoad[i];
    }
  }
  for (int i = 0; i < CountStoreElements; ++i) {
    r.ActiveBallSaveNew[i] = ActiveBallLoadNew[i];
    r.PaidBallSaveNew[i] = PaidBallLoadNew[i];
  }
  r.LangSystemSave = LangSystemLoad;
  r.UserLangSave = UserLangLoad;
  r.FirstTimeSave = FirstTimeLoad;
  r.OffMusicSave = OffMusicLoad;
  r.OffSoundSave = OffSoundLoad;
  r.OffVibroSave = OffVibroLoad;
  r.NextLevelBoolSave = NextLevelBoolLoad;
  r.RestartGameBoolSave = RestartGameBoolLoad;
  for (int i = 0; i < 3; ++i) r.DayActiveSave[i] = DayActiveLoad[i];
  r.ExtraCristalTimeSave = ExtraCristalTimeLoad;
  r.AdsTimeSave = AdsTimeLoad;
  r.PlayMusicTimeSave = PlayMusicTimeLoad;
  r.RecordSave = RecordLoad;
  r.CristalCountSave = CristalCountLoad;
  r.LetChanceSave = LetChanceLoad;
  r.CountTowersSave = CountTowersLoad;
  r.LevelSave = LevelLoad;
  r.BallSkinSave = BallSkinLoad;
  r.LevelMultipillerSave = LevelMultipillerLoad;
  return r;
}

void SaveLoad::FromRecord(const Sohraniatel& r) {
  SaveOldInfoLoad = r.SaveOldInfoSave;
  // A merged file's 13-slot members are ignored.
  if (!SaveOldInfoLoad) {
    for (int i = 0; i < 13; ++i) {
      ActiveBallLoad[i] = r.ActiveBallSave[i];
      PaidBallLoad[i] = r.PaidBallSave[i];
    }
  }
  for (int i = 0; i < CountStoreElements; ++i) {
    ActiveBallLoadNew[i] = r.ActiveBallSaveNew[i];
    PaidBallLoadNew[i] = r.PaidBallSaveNew[i];
  }
  LangSystemLoad = r.LangSystemSave;
  UserLangLoad = r.UserLangSave;
  FirstTimeLoad = r.FirstTimeSave;
  OffMusicLoad = r.OffMusicSave;
  OffSoundLoad = r.OffSoundSave;
  OffVibroLoad = r.OffVibroSave;
  NextLevelBoolLoad = r.NextLevelBoolSave;
  RestartGameBoolLoad = r.RestartGameBoolSave;
  for (int i = 0; i < 3; ++i) DayActiveLoad[i] = r.DayActiveSave[i];
  ExtraCristalTimeLoad = r.ExtraCristalTimeSave;
  AdsTimeLoad = r.AdsTimeSave;
  PlayMusicTimeLoad = r.PlayMusicTimeSave;
  RecordLoad = r.RecordSave;
  CristalCountLoad = r.CristalCountSave;
  LetChanceLoad = r.LetChanceSave;
  CountTowersLoad = r.CountTowersSave;
  LevelLoad = r.LevelSave;
  BallSkinLoad = r.BallSkinSave;
  LevelMultipillerLoad = r.LevelMultipillerSave;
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
  if (keeper && keeper->failing) rd::Log::Line("save written again: " + persist::SaveFilePath(engine().device().DataDirectory()));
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
    case persist::SaveReadStatus::Missing:
      return;
    case persist::SaveReadStatus::Loaded:
      FromRecord(r.record);
      return;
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

REGISTER_COMPONENT(SaveLoad) {
  FIELD(SaveOldInfoLoad);
  FIELD(ActiveBallLoadNew);
  FIELD(PaidBallLoadNew);
  FIELD(ActiveBallLoad);
  FIELD(PaidBallLoad);
  FIELD(LangSystemLoad);
  FIELD(UserLangLoad);
  FIELD(FirstTimeLoad);
  FIELD(OffMusicLoad);
  FIELD(OffSoundLoad);
  FIELD(OffVibroLoad);
  FIELD(NextLevelBoolLoad);
  FIELD(RestartGameBoolLoad);
  FIELD(DayActiveLoad);
  FIELD(ExtraCristalTimeLoad);
  FIELD(AdsTimeLoad);
  FIELD(PlayMusicTimeLoad);
  FIELD(RecordLoad);
  FIELD(CristalCountLoad);
  FIELD(LetChanceLoad);
  FIELD(CountTowersLoad);
  FIELD(LevelLoad);
  FIELD(BallSkinLoad);
  FIELD(LevelMultipillerLoad);
}

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace persist {

/// The stored save record: one member per persistent field of SaveLoad, in the order the file carries them.
struct Sohraniatel {
    bool SaveOldInfoSave = false;
    std::array<bool, 100> ActiveBallSaveNew{};
    std::array<bool, 100> PaidBallSaveNew{};
    std::array<bool, 13> ActiveBallSave{};
    std::array<bool, 13> PaidBallSave{};
    std::optional<std::string> LangSystemSave;  // none is written as ObjectNull
    bool UserLangSave = false;
    bool FirstTimeSave = false;
    bool OffMusicSave = false;
    bool OffSoundSave = false;
    bool OffVibroSave = false;
    bool NextLevelBoolSave = false;
    bool RestartGameBoolSave = false;
    std::array<std::int64_t, 3> DayActiveSave{};
    std::int64_t ExtraCristalTimeSave = 0;
    std::int64_t AdsTimeSave = 0;
    float PlayMusicTimeSave = 0.0f;
    std::int32_t RecordSave = 0;
    std::int32_t CristalCountSave = 0;
    std::int32_t LetChanceSave = 0;
    std::int32_t CountTowersSave = 0;
    std::int32_t LevelSave = 0;
    std::int32_t BallSkinSave = 0;
    std::int32_t LevelMultipillerSave = 0;

    /// Member-wise equality (floats compare as values).
    bool operator==(const Sohraniatel&) const = default;
};

/// Number of members the record carries.
inline constexpr int kSohraniatelMemberCount = 24;

/// Calls visit(name, member) for every member in file order; the codec and the JSON view are built on it.
template <class Record, class Visitor>
void VisitSohraniatel(Record& r, Visitor&& visit) {
    // Each name is written once: the stream's member name is the identifier itself.
#define PERSIST_MEMBER(m) visit(#m, r.m)
    PERSIST_MEMBER(SaveOldInfoSave);
    PERSIST_MEMBER(ActiveBallSaveNew);
    PERSIST_MEMBER(PaidBallSaveNew);
    PERSIST_MEMBER(ActiveBallSave);
    PERSIST_MEMBER(PaidBallSave);
    PERSIST_MEMBER(LangSystemSave);
    PERSIST_MEMBER(UserLangSave);
    PERSIST_MEMBER(FirstTimeSave);
    PERSIST_MEMBER(OffMusicSave);
    PERSIST_MEMBER(OffSoundSave);
    PERSIST_MEMBER(OffVibroSave);
    PERSIST_MEMBER(NextLevelBoolSave);
    PERSIST_MEMBER(RestartGameBoolSave);
    PERSIST_MEMBER(DayActiveSave);
    PERSIST_MEMBER(ExtraCristalTimeSave);
    PERSIST_MEMBER(AdsTimeSave);
    PERSIST_MEMBER(PlayMusicTimeSave);
    PERSIST_MEMBER(RecordSave);
    PERSIST_MEMBER(CristalCountSave);
    PERSIST_MEMBER(LetChanceSave);
    PERSIST_MEMBER(CountTowersSave);
    PERSIST_MEMBER(LevelSave);
    PERSIST_MEMBER(BallSkinSave);
    PERSIST_MEMBER(LevelMultipillerSave);
#undef PERSIST_MEMBER
}

}  // namespace persist

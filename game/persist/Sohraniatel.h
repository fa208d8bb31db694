#pragma once

#include "game/persist/save_fields.h"

namespace persist {

/// The stored save record: one member per persistent field of SaveLoad, in the order the file carries them.
struct Sohraniatel {
#define PERSIST_RECORD_MEMBER(type, file, member, carry) type file{};
  PERSIST_SAVE_FIELDS(PERSIST_RECORD_MEMBER)
#undef PERSIST_RECORD_MEMBER

  /// Member-wise equality (floats compare as values).
  bool operator==(const Sohraniatel&) const = default;
};

/// Number of members the record carries.
#define PERSIST_COUNT_MEMBER(type, file, member, carry) +1
inline constexpr int kSohraniatelMemberCount = 0 PERSIST_SAVE_FIELDS(PERSIST_COUNT_MEMBER);
#undef PERSIST_COUNT_MEMBER

/// Calls visit(name, member) for every member in file order; the codec and the JSON view are built on it.
template <class Record, class Visitor>
void VisitSohraniatel(Record& r, Visitor&& visit) {
  // The stream's member name is the identifier itself.
#define PERSIST_VISIT_MEMBER(type, file, member, carry) visit(#file, r.file);
  PERSIST_SAVE_FIELDS(PERSIST_VISIT_MEMBER)
#undef PERSIST_VISIT_MEMBER
}

}  // namespace persist

#include "platform/core/test_components.h"

namespace rd::test {

REFLECT_COMPONENT(Recorder) { FIELD(label); }

REFLECT_COMPONENT(Holder) {
  FIELD(flag);
  FIELD(count);
  FIELD(big);
  FIELD(level);
  FIELD(words);
  FIELD(offset);
  FIELD(tint);
  FIELD(turn);
  FIELD(numbers);
  FIELD(target);
  FIELD(recorder);
  FIELD(pair);
}

REFLECT_COMPONENT(Fader) { ROUTINE(Fade); }

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<Recorder, Holder, Fader>();

}  // namespace rd::test

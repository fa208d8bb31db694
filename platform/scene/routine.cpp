/*
 * Turns each wait into a wake condition in the promise, which Scene::RunRoutines_ tests before
 * resuming.
 */
#include "platform/scene/routine.h"

#include "platform/scene/engine.h"

namespace rd {

co::suspend_always Routine::promise_type::await_transform(WaitForSeconds w) {
  Engine* e = Engine::Current();
  // Clears any earlier frame wait, so the time test applies.
  wakeFrame = -1;
  wakeAt = (e ? e->time.time : 0.0) + static_cast<double>(w.seconds);
  return {};
}

co::suspend_always Routine::promise_type::await_transform(NextFrame) {
  Engine* e = Engine::Current();
  wakeFrame = e ? e->time.frameCount : 0;
  return {};
}

}  // namespace rd

/*
 * Answers the clock so that the offset moves even a fixed time.
 */
#include "platform/backend/headless/headless_device.h"

namespace rd {

std::int64_t HeadlessDevice::NowTicks() { return (ticks ? *ticks : LocalNowTicks()) + clockOffsetTicks; }

}  // namespace rd

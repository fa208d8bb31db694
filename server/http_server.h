#pragma once
#include "server/api.h"

namespace board {
/// Serves the API on the configured address until StopHttp: a few event loops (one per
/// core by default), each connection a coroutine on one of them; HTTP/1.1 keep-alive, a
/// body limit and an idle timeout. Returns when the loops have stopped.
int ServeHttp(const Config& config, Api& api);
/// Stops taking connections, closes the idle ones and lets requests under way be answered
/// (with "Connection: close"), for up to `graceSeconds`. Safe from any thread.
void StopHttp(double graceSeconds);
}  // namespace board

#pragma once
#include "server/api.h"

namespace board {
/// Serves the API on the configured address until the process ends: one thread per
/// connection, HTTP/1.1 keep-alive, a body limit and an idle timeout.
int ServeHttp(const Config& config, Api& api);
}  // namespace board

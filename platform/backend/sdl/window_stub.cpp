#include <cstdio>

#include "platform/backend/window.h"

namespace rd {

// Replaced by the SDL window loop.
int RunWindowed(Engine&, const WindowOptions&) {
  std::fprintf(stderr, "ringdrop: the window backend is not built yet; use --headless\n");
  return 2;
}

}  // namespace rd

#pragma once
// Whether this build can start threads of its own: every native build does; a browser build
// only when it is made with pthreads (the page is not, so work meant for a thread runs in line).

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define RINGDROP_HAVE_THREADS 0
#else
#define RINGDROP_HAVE_THREADS 1
#endif

namespace rd {
inline constexpr bool kHaveThreads = RINGDROP_HAVE_THREADS != 0;
}  // namespace rd

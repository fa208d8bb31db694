/*
 * Hands each line to one process-wide replaceable sink, or to stderr while that is empty.
 */
#include "platform/core/log.h"

#include <cstdio>

namespace rd {

namespace {
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}
}  // namespace

void Log::Line(std::string_view text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  // The explicit length matters: a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Log::SetSink(std::function<void(std::string_view)> sink) { Sink() = std::move(sink); }

}  // namespace rd

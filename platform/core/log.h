#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace rd {

/// The platform log: one line per call.
class Log {
 public:
  /// Writes one line.
  static void Line(std::string_view text);
  /// Replaces where lines go (tests capture them); null restores stderr.
  static void SetSink(std::function<void(std::string_view)> sink);
};

}  // namespace rd

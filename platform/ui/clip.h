#pragma once
// Animator clips: keyframes of local position, local scale and colour, read from JSON.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rd {

/// One animated property: keys sorted by time, each with up to four values.
struct AnimationTrack {
  /// Key times in seconds, never decreasing.
  std::vector<float> times;
  /// Values of each key (x, y, z, 0 or r, g, b, a).
  std::vector<std::array<float, 4>> values;
  /// Linear interpolation; before the first key the first values, at and after the last key
  /// exactly the last values (so an end height of 491.0 reads as 491.0).
  std::array<float, 4> Sample(float t) const;
  /// Time of the last key.
  float lastTime() const { return times.empty() ? 0.0f : times.back(); }
};

/// A named clip as stored in assets/animations/<name>.json.
struct AnimationClip {
  /// The clip's name (its file name without .json).
  std::string name;
  /// Seconds from start to the end, where every track holds its last key.
  float length = 0;
  /// The tracks the file has: local position, local scale, colour.
  std::optional<AnimationTrack> position, scale, color;
  /// Starts again from its beginning at `length` instead of stopping (hints that repeat).
  bool loop = false;

  /// Parses a clip file's text; on failure returns nothing and sets `error` to one line.
  static std::optional<AnimationClip> Parse(const std::string& name, const std::string& text, std::string& error);
  /// Reads and parses a clip file; `error` names the file.
  static std::optional<AnimationClip> Load(const std::string& name, const std::string& path, std::string& error);
};

}  // namespace rd

/*
 * Turns a clip's JSON text into keyframe tracks and reads interpolated values off them. Load reads
 * the file and hands its text to Parse, which checks the top-level entries, runs ReadTrack for
 * each track name and gives up at the first problem with a one-line error. Sample relies on what
 * ReadTrack ensures: key times that never go back and one value entry for each time.
 */
#include "platform/ui/clip.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace rd {

std::array<float, 4> AnimationTrack::Sample(float t) const {
  if (times.empty()) return {};
  if (t <= times.front()) return values.front();
  if (t >= times.back()) return values.back();
  // The early returns leave t strictly between the first and last times, so at least two keys
  // exist and the scan stops on a valid index.
  std::size_t i = 1;
  while (i < times.size() && times[i] <= t) ++i;
  // times[i - 1] <= t < times[i]; keys at equal times make a jump, never a division by zero.
  float t0 = times[i - 1], t1 = times[i];
  // With keys at 1 s and 3 s, t = 1.5 gives f = 0.25, so values 10 and 20 blend to 12.5.
  float f = (t - t0) / (t1 - t0);
  std::array<float, 4> out{};
  for (int k = 0; k < 4; ++k) out[k] = values[i - 1][k] + (values[i][k] - values[i - 1][k]) * f;
  return out;
}

namespace {

bool ReadTrack(const nlohmann::json& keys, const char* trackName, int width, std::optional<AnimationTrack>& out,
               std::string& error) {
  // An absent track counts as success and leaves `out` empty; Parse checks afterwards that at
  // least one track was found.
  auto it = keys.find(trackName);
  if (it == keys.end()) return true;
  const std::string where = std::string("keys.") + trackName;
  const char* shape = width == 3 ? "[t, x, y, z]" : "[t, r, g, b, a]";
  if (!it->is_array() || it->empty()) {
    error = where + ": expected a non-empty list of " + shape;
    return false;
  }
  AnimationTrack track;
  for (std::size_t i = 0; i < it->size(); ++i) {
    const auto& key = (*it)[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    // The time comes before the values, so a position or scale key has 4 numbers and a colour key
    // 5.
    if (!key.is_array() || key.size() != static_cast<std::size_t>(width + 1)) {
      error = at + ": expected " + shape;
      return false;
    }
    std::array<float, 5> v{};
    for (int k = 0; k <= width; ++k) {
      if (!key[k].is_number()) {
        error = at + ": expected " + shape;
        return false;
      }
      v[k] = key[k].get<float>();
      // A number such as 1e39 is valid JSON but too large for a float.
      if (!std::isfinite(v[k])) {
        error = at + ": not a finite number";
        return false;
      }
    }
    // Equal times pass: 0, 1, 1 is accepted as a jump, while 0, 2, 1 fails at index 2.
    if (v[0] < 0 || (!track.times.empty() && v[0] < track.times.back())) {
      error = at + ": key times must start at 0 or later and never go back";
      return false;
    }
    track.times.push_back(v[0]);
    // Scale and position keep a fourth value of 0; colours use all four.
    track.values.push_back({v[1], v[2], v[3], width == 4 ? v[4] : 0.0f});
  }
  // Handed over only once every key has passed, so a bad key never leaves a partial track in
  // `out`.
  out = std::move(track);
  return true;
}

}  // namespace

std::optional<AnimationClip> AnimationClip::Parse(const std::string& name, const std::string& text,
                                                  std::string& error) {
  // The false turns off parse exceptions; bad text comes back as a discarded value instead.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "not valid JSON";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_object()) {
    error = "expected {\"length\": s, \"keys\": {...}}";
    return std::nullopt;
  }
  // Unknown entries are errors, so a misspelt "loop" can't be silently ignored. "comment" is
  // accepted and never read.
  for (auto& [k, v] : doc.items()) {
    if (k != "length" && k != "keys" && k != "loop" && k != "comment") {
      error = "unknown entry \"" + k + "\"";
      return std::nullopt;
    }
  }
  const auto& keys = doc["keys"];
  for (auto& [k, v] : keys.items()) {
    if (k != "position" && k != "scale" && k != "color") {
      error = "keys: unknown track \"" + k + "\" (position, scale or color)";
      return std::nullopt;
    }
  }
  AnimationClip clip;
  clip.name = name;
  if (!ReadTrack(keys, "position", 3, clip.position, error) || !ReadTrack(keys, "scale", 3, clip.scale, error) ||
      !ReadTrack(keys, "color", 4, clip.color, error))
    return std::nullopt;
  if (!clip.position && !clip.scale && !clip.color) {
    error = "keys: no track";
    return std::nullopt;
  }
  float last = 0;
  for (auto* t : {&clip.position, &clip.scale, &clip.color})
    if (*t) last = std::max(last, (*t)->lastTime());
  // Without a "length" the clip ends at its latest key. With that key at 1.5, a length of 2 holds
  // the end values for another 0.5 s, and a length of 1 is refused.
  clip.length = last;
  if (doc.contains("length")) {
    const auto& l = doc["length"];
    if (!l.is_number() || !std::isfinite(l.get<float>()) || l.get<float>() < 0) {
      error = "length: expected seconds, 0 or more";
      return std::nullopt;
    }
    // A clip that stopped before its last key would never set its end values.
    if (l.get<float>() < last) {
      std::ostringstream m;
      m << "length " << l.get<float>() << " ends before the last key at " << last;
      error = m.str();
      return std::nullopt;
    }
    clip.length = l.get<float>();
  }
  if (doc.contains("loop")) {
    if (!doc["loop"].is_boolean()) {
      error = "loop: expected true or false";
      return std::nullopt;
    }
    clip.loop = doc["loop"].get<bool>();
    // A looping clip of no length would spin in place forever.
    if (clip.loop && clip.length <= 0) {
      error = "loop: a looping clip needs a length above 0";
      return std::nullopt;
    }
  }
  return clip;
}

std::optional<AnimationClip> AnimationClip::Load(const std::string& name, const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": no such clip file";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  auto clip = Parse(name, text.str(), why);
  if (!clip) error = path + ": " + why;
  return clip;
}

}  // namespace rd

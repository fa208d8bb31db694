/*
 * Turns a save record into JSON and back, and prints a save file in that form. Both directions
 * walk the record with VisitSohraniatel, so they share one list of member names. Reading decodes
 * into a fresh record through FromValue and hands it over only when every value given fitted and
 * no key was left over. The show command goes the other way: it reads the file, converts the
 * record and writes it out member by member.
 */
#include "game/persist/save_show.h"

#include <limits>
#include <ostream>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "game/persist/save_file.h"

namespace persist {
namespace {

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// Refuses a value of another JSON kind instead of converting it: 1 is no bool and 2.0 is no
// integer. The bool branch must come before the integral one, because is_integral_v<bool> is true.
// An array that fails midway leaves out partly filled, so decode into an object that can be thrown
// away.
template <class T>
bool FromValue(const nlohmann::ordered_json& j, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
  } else if constexpr (std::is_same_v<T, float>) {
    if (!j.is_number()) return false;
    out = static_cast<float>(j.get<double>());
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) return false;
    // Range checked through the widest type, so 2^31 is refused for an Int32 rather than wrapped.
    if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(v);
    } else {
      const auto v = j.get<std::int64_t>();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(v);
    }
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (j.is_null()) {
      out.reset();
    } else if (j.is_string()) {
      out = j.get<std::string>();
    } else {
      return false;
    }
  } else {
    static_assert(IsArray<T>::value);
    // The length must match exactly; a shorter array is refused, not padded.
    if (!j.is_array() || j.size() != out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!FromValue(j[i], out[i])) return false;
    }
  }
  return true;
}

}  // namespace

nlohmann::ordered_json SohraniatelToJson(const Sohraniatel& record) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  VisitSohraniatel(record, [&](const char* name, const auto& m) {
    using T = std::decay_t<decltype(m)>;
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      j[name] = m ? nlohmann::ordered_json(*m) : nlohmann::ordered_json(nullptr);
    } else {
      j[name] = m;
    }
  });
  return j;
}

bool SohraniatelFromJson(const nlohmann::ordered_json& json, Sohraniatel& record, std::string& error) {
  if (!json.is_object()) {
    error = "the record must be a JSON object";
    return false;
  }
  Sohraniatel r;
  std::size_t known = 0;
  bool ok = true;
  VisitSohraniatel(r, [&](const char* name, auto& m) {
    auto it = json.find(name);
    // The callback has no way to end the visit, so after a failure it skips the remaining members
    // and the first error stands.
    if (it == json.end() || !ok) return;
    ++known;
    if (!FromValue(*it, m)) {
      error = std::string("member ") + name + " has a value of the wrong type or length";
      ok = false;
    }
  });
  // Two known members among three keys give 2 against a size of 3, which is refused.
  if (ok && known != json.size()) {
    error = "the JSON has members the record does not have";
    ok = false;
  }
  if (ok) record = std::move(r);
  return ok;
}

int SaveShowCommand(const std::vector<std::string>& args, const std::string& dataDir, std::ostream& out,
                    std::ostream& err) {
  if (args.size() > 1) {
    err << "usage: ringdrop save show [FILE]\n";
    return 2;
  }
  const std::string path = args.empty() ? SaveFilePath(dataDir) : args[0];
  // The plain read: showing a file never moves it aside or writes anything.
  const SaveReadResult r = ReadSaveFileAt(path);
  switch (r.status) {
    case SaveReadStatus::Missing: err << path << ": no such file\n"; return 1;
    case SaveReadStatus::Unreadable: err << r.error << "\n"; return 1;
    case SaveReadStatus::Loaded: break;
  }
  // One member a line, arrays kept on theirs: 226 flags one per line would bury the rest.
  const nlohmann::ordered_json j = SohraniatelToJson(r.record);
  out << "{\n";
  std::size_t i = 0;
  for (const auto& [key, value] : j.items()) {
    // The default error handler throws on text that is not valid UTF-8; replace prints a
    // substitute character instead.
    out << "  " << nlohmann::ordered_json(key).dump() << ": "
        << value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
        << (++i < j.size() ? ",\n" : "\n");
  }
  out << "}\n";
  return 0;
}

}  // namespace persist

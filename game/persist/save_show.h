#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "game/persist/Sohraniatel.h"

namespace persist {

/// The record as JSON, members in file order; a language of none is null.
nlohmann::ordered_json SohraniatelToJson(const Sohraniatel& record);

/// Reads the JSON form back; members not given keep their first-start values. False with a one-line error on a bad
/// member.
bool SohraniatelFromJson(const nlohmann::ordered_json& json, Sohraniatel& record, std::string& error);

/// `ringdrop save show [FILE]`: args are the words after "save show"; prints JSON, or one line to err and returns 1.
/// Reads only.
int SaveShowCommand(const std::vector<std::string>& args, const std::string& dataDir, std::ostream& out,
                    std::ostream& err);

}  // namespace persist

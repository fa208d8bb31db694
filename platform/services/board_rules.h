#pragma once
// What the board client and the board server agree on, written once for both: the player
// name rule, the id format, and base64 for run files carried in JSON.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rd {

/// Hex digits in a run id or a player id.
inline constexpr std::size_t kBoardIdDigits = 32;

/// Empty when `name` is a player name the board takes (1 to 16 characters of valid UTF-8,
/// none of them a control character), else one line saying what is wrong and where.
std::string CheckPlayerName(std::string_view name);

/// Whether `name` is a player name the board takes (CheckPlayerName finds nothing wrong).
inline bool IsValidPlayerName(std::string_view name) { return CheckPlayerName(name).empty(); }

/// Whether every character of `s` is a lowercase hex digit (true when empty).
bool IsLowerHex(std::string_view s);

/// Whether `s` is a run id or a player id: exactly kBoardIdDigits lowercase hex digits.
inline bool IsHexId(std::string_view s) { return s.size() == kBoardIdDigits && IsLowerHex(s); }

/// Standard base64 of `bytes`, padded with '='.
std::string EncodeBase64(std::string_view bytes);

/// The bytes of standard padded base64; nullopt when `in` is not that.
std::optional<std::string> DecodeBase64(std::string_view in);

}  // namespace rd

#pragma once
// Small pieces of the board server: tokens, names, base64, ids.
#include <cstddef>
#include <optional>
#include <string>

namespace board {

/// The `n` bytes at `p` as lowercase hex digits.
std::string Hex(const unsigned char* p, std::size_t n);
/// "HOST:PORT" split at its last colon; false when there is no host or the port is not 0 to 65535.
bool SplitHostPort(const std::string& s, std::string& host, int& port);
/// Whether `s` is exactly 32 lowercase hex digits.
bool IsHexId(const std::string& s);

/// The token of player `id`: "<id>.<HMAC-SHA256 of the id under the secret, hex>".
std::string SignToken(const std::string& secret, const std::string& id);
/// The player id a token was signed for, when its signature holds.
std::optional<std::string> VerifyToken(const std::string& secret, const std::string& token);

/// Empty when `name` is a good player name, else what is wrong with it.
std::string CheckName(const std::string& name);

/// Standard base64 (with padding); nullopt when `in` is not base64.
std::optional<std::string> DecodeBase64(const std::string& in);
std::string EncodeBase64(const std::string& in);

}  // namespace board

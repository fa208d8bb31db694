#pragma once
// Small pieces of the board server: tokens, hex, addresses. The name rule, the id format and
// base64, which the game's board client shares, are in platform/services/board_rules.h.
#include <cstddef>
#include <optional>
#include <string>

namespace board {

/// The `n` bytes at `p` as lowercase hex digits.
std::string Hex(const unsigned char* p, std::size_t n);
/// "HOST:PORT" split at its last colon; false when there is no host or the port is not 0 to 65535.
bool SplitHostPort(const std::string& s, std::string& host, int& port);

/// The token of player `id`: "<id>.<HMAC-SHA256 of the id under the secret, hex>".
std::string SignToken(const std::string& secret, const std::string& id);
/// The player id a token was signed for, when its signature holds.
std::optional<std::string> VerifyToken(const std::string& secret, const std::string& token);

}  // namespace board

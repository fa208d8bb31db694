/*
 * Turns bytes into hex, splits host:port text, and makes and checks player tokens of the form
 * id.mac. SignToken computes the HMAC and VerifyToken computes it again to compare, so tokens need
 * no storage.
 */
#include "server/util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "platform/services/board_rules.h"

namespace board {

// Two lower-case digits per byte, high half first: 0x0a becomes "0a".
std::string Hex(const unsigned char* p, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 15]);
  }
  return s;
}

// Splits at the last colon, so "::1:80" gives host "::1". `host` may already be overwritten when a
// bad port returns false.
bool SplitHostPort(const std::string& s, std::string& host, int& port) {
  auto colon = s.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = s.substr(0, colon);
  char* end = nullptr;
  long p = std::strtol(s.c_str() + colon + 1, &end, 10);
  if (!end || *end || p < 0 || p > 65535) return false;
  port = static_cast<int>(p);
  return true;
}

std::string SignToken(const std::string& secret, const std::string& id) {
  const std::string msg = "player:" + id;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), mac, &len);
  return id + "." + Hex(mac, len);
}

std::optional<std::string> VerifyToken(const std::string& secret, const std::string& token) {
  auto dot = token.find('.');
  // The id is exactly 32 characters, so the first dot must be at index 32.
  if (dot != 32) return std::nullopt;
  std::string id = token.substr(0, 32);
  if (!rd::IsHexId(id)) return std::nullopt;
  const std::string good = SignToken(secret, id);
  // Constant time: the comparison must not tell how much of a guess was right.
  if (good.size() != token.size() || CRYPTO_memcmp(good.data(), token.data(), good.size()) != 0) return std::nullopt;
  return id;
}

}  // namespace board

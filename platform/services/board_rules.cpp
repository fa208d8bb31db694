/*
 * Checks player names and hex strings and converts bytes to and from base64, with no state kept
 * between calls. CheckPlayerName decodes UTF-8 by hand in one pass and stops at the first fault
 * with a message, whereas DecodeBase64 reports a fault only as nullopt. What EncodeBase64 writes,
 * DecodeBase64 turns back into the same bytes.
 */
#include "platform/services/board_rules.h"

#include <cstdint>

namespace rd {

std::string CheckPlayerName(std::string_view name) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::uint32_t cp = 0;
    int len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xe0) == 0xc0) {
      cp = c & 0x1f;
      len = 2;
    } else if ((c & 0xf0) == 0xe0) {
      cp = c & 0x0f;
      len = 3;
    } else if ((c & 0xf8) == 0xf0) {
      cp = c & 0x07;
      len = 4;
    } else {
      return "name is not valid UTF-8 (byte " + std::to_string(i) + ")";
    }
    // Must come before the continuation bytes are read, or the loop below could index past the end
    // of the view.
    if (i + static_cast<std::size_t>(len) > name.size())
      return "name is not valid UTF-8 (cut at byte " + std::to_string(i) + ")";
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(name[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xc0) != 0x80)
        return "name is not valid UTF-8 (byte " + std::to_string(i + static_cast<std::size_t>(k)) + ")";
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms and surrogates are not valid UTF-8 either.
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
      return "name is not valid UTF-8 (byte " + std::to_string(i) + ")";
    // This position counts characters from 1, while the UTF-8 messages count bytes from 0.
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
      return "name has a control character (character " + std::to_string(chars + 1) + ")";
    ++chars;
    i += static_cast<std::size_t>(len);
  }
  // Counts code points, not bytes, so sixteen three-byte characters (48 bytes) pass. An encoding
  // fault is reported ahead of a wrong length.
  if (chars < 1 || chars > 16) return "name must be 1 to 16 characters (has " + std::to_string(chars) + ")";
  return {};
}

bool IsLowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string EncodeBase64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    // The single byte 0x4D gives indices 19 and 16, then two pads: "TQ==".
    out.push_back(i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < in.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Empty input passes and yields an empty string, not nullopt.
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + static_cast<std::size_t>(k)];
      // Padding only at the very end, and only in the last two places.
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        // A character after padding is refused, as in "TQ=A".
        if (pad) return std::nullopt;
        v[k] = value(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                      (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // Four six-bit values fill 24 bits, so the top byte needs no mask. Each '=' then drops one
    // output byte.
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

}  // namespace rd

#pragma once
// A minimal PNG encoder for screenshots: 8-bit RGB or RGBA, one IDAT, zlib from the system.
#include <cstdint>
#include <string>
#include <vector>

namespace rd {

/// Encodes `height` rows of `width` pixels with `channels` bytes each (3 = RGB, 4 = RGBA),
/// top row first; empty when the arguments make no image.
std::vector<std::uint8_t> EncodePng(int width, int height, int channels, const std::uint8_t* pixels);

/// Writes the encoded image to `path`; false with `error` set when it could not.
bool WritePng(const std::string& path, int width, int height, int channels, const std::uint8_t* pixels,
              std::string& error);

}  // namespace rd

/*
 * Turns 8-bit RGB or RGBA pixels into a complete PNG in memory and can write it to disk. EncodePng
 * filters the rows, compresses them as one zlib stream and frames the result through PutChunk. An
 * empty vector is its failure signal, which WritePng turns into an error message before it opens
 * the file.
 */
#include "platform/backend/sdl/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace rd {

namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  PutU32(out, static_cast<std::uint32_t>(size));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  // The CRC covers the chunk type and its data, not the length.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, int channels, const std::uint8_t* pixels) {
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) return {};
  // Rows must be tightly packed, top first: 5 RGB pixels take 15 bytes here and 16 in `raw`, where
  // a filter byte leads each row.
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  // Each row gets the "Up" filter (difference to the row above): screenshots are mostly
  // vertical gradients and flat panels, which then compress to almost nothing.
  std::vector<std::uint8_t> raw((stride + 1) * height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* dst = raw.data() + (stride + 1) * y;
    const std::uint8_t* row = pixels + stride * y;
    // The first row has no row above it, so it is stored unfiltered (0); the others are marked Up
    // (2).
    dst[0] = y == 0 ? 0 : 2;
    if (y == 0) {
      std::memcpy(dst + 1, row, stride);
    } else {
      const std::uint8_t* above = row - stride;
      // The difference wraps modulo 256, and a decoder's addition wraps back: 3 below 5 is stored
      // as 254.
      for (std::size_t i = 0; i < stride; ++i) dst[1 + i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  // compress2 has replaced the upper bound in packedSize with the real length; the unused tail
  // must not reach IDAT.
  packed.resize(packedSize);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  PutU32(header, static_cast<std::uint32_t>(width));
  PutU32(header, static_cast<std::uint32_t>(height));
  header.push_back(8);                      // bits per sample
  header.push_back(channels == 4 ? 6 : 2);  // colour type: RGBA or RGB
  header.push_back(0);                      // deflate
  header.push_back(0);                      // adaptive filtering
  header.push_back(0);                      // no interlace
  PutChunk(out, "IHDR", header.data(), header.size());
  PutChunk(out, "IDAT", packed.data(), packed.size());
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

bool WritePng(const std::string& path, int width, int height, int channels, const std::uint8_t* pixels,
              std::string& error) {
  std::vector<std::uint8_t> png = EncodePng(width, height, channels, pixels);
  if (png.empty()) {
    error = "cannot encode a " + std::to_string(width) + "x" + std::to_string(height) + " image";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the condition so the file is closed even after a short write; its result
  // counts because buffered bytes may fail only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace rd

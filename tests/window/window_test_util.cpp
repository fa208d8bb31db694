/*
 * Turns a run of the game into numbers a test can bound. The binary runs as a child process, the
 * PNG it writes is read back, checked and unfiltered into rows of pixels, and those are reduced to
 * colour counts or a mean difference. A decoding failure comes back as an empty picture with the
 * reason in the error string; success leaves that string untouched, so callers pass in an empty
 * one.
 */
#include "window/window_test_util.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "harness/harness.h"

namespace rd::test {

// Packs a pixel as 0xRRGGBB and drops alpha, so pixels that differ only in alpha count as one
// colour in Stats. x and y must lie inside the picture.
std::uint32_t Picture::At(int x, int y) const {
  const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

namespace {

// PNG integers are big-endian: bytes 00 00 02 1C give 540.
std::uint32_t U32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a=10, b=20, c=15 the
// estimate is 15, so c wins. The tie order is part of the format.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

Picture DecodePng(const std::vector<std::uint8_t>& f, std::string& error) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Picture pic;
  if (f.size() < 8 || std::memcmp(f.data(), kSig, 8) != 0) {
    error = "not a PNG signature";
    return {};
  }
  std::vector<std::uint8_t> idat;
  bool sawEnd = false;
  // A chunk is length, type, data and checksum: 12 bytes besides the data.
  for (std::size_t at = 8; at + 12 <= f.size();) {
    std::uint32_t len = U32(&f[at]);
    if (at + 12 + len > f.size()) {
      error = "chunk runs past the end";
      return {};
    }
    std::string type(reinterpret_cast<const char*>(&f[at + 4]), 4);
    // The checksum covers the type and the data but not the length, hence the start at +4 and the
    // span of len + 4.
    uLong crc = crc32(0L, &f[at + 4], len + 4);
    if (crc != U32(&f[at + 8 + len])) {
      error = "bad checksum in " + type;
      return {};
    }
    const std::uint8_t* d = &f[at + 8];
    if (type == "IHDR") {
      pic.width = static_cast<int>(U32(d));
      pic.height = static_cast<int>(U32(d + 4));
      // Only 8-bit RGB (2) or RGBA (6) without interlacing, since the unfiltering below assumes
      // one byte per sample and a single pass.
      if (d[8] != 8 || (d[9] != 2 && d[9] != 6) || d[12] != 0) {
        error = "unsupported pixel format";
        return {};
      }
      pic.channels = d[9] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks together hold one zlib stream that may be split anywhere, so they are
      // joined before inflating.
      idat.insert(idat.end(), d, d + len);
    } else if (type == "IEND") {
      sawEnd = true;
    }
    at += 12 + len;
  }
  if (!sawEnd || pic.width <= 0 || pic.height <= 0) {
    error = "no IHDR or IEND";
    return {};
  }
  const std::size_t stride = static_cast<std::size_t>(pic.width) * pic.channels;
  // Each row is preceded by its filter byte: 540 RGB pixels take 1621 bytes here, 1620 in the
  // picture.
  std::vector<std::uint8_t> raw((stride + 1) * pic.height);
  uLongf rawLen = static_cast<uLongf>(raw.size());
  // A stream that inflates to too few bytes still returns Z_OK; the length comparison catches it.
  if (uncompress(raw.data(), &rawLen, idat.data(), static_cast<uLong>(idat.size())) != Z_OK || rawLen != raw.size()) {
    error = "image data does not inflate to its size";
    return {};
  }
  pic.pixels.resize(stride * pic.height);
  const int bpp = pic.channels;
  for (int y = 0; y < pic.height; ++y) {
    std::uint8_t filter = raw[(stride + 1) * y];
    const std::uint8_t* src = &raw[(stride + 1) * y + 1];
    std::uint8_t* dst = &pic.pixels[stride * y];
    const std::uint8_t* up = y > 0 ? dst - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours come from bytes already decoded, one pixel back for the same channel, and count
      // as zero beyond the left or top edge.
      int a = i >= static_cast<std::size_t>(bpp) ? dst[i - bpp] : 0;
      int b = up ? up[i] : 0;
      int c = up && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
      int v = src[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: error = "bad filter type"; return {};
      }
      // Sums wrap modulo 256, as the filters require: 250 + 10 stores 4.
      dst[i] = static_cast<std::uint8_t>(v);
    }
  }
  return pic;
}

Picture ReadPng(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return {};
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePng(bytes, error);
}

PictureStats Stats(const Picture& p) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) ++counts[p.At(x, y)];
  PictureStats s;
  s.distinctColours = counts.size();
  std::size_t most = 0;
  for (auto& [c, n] : counts) most = std::max(most, n);
  const double total = static_cast<double>(p.width) * p.height;
  // An empty picture reports a share of 1.0, which fails an upper limit.
  s.commonestShare = total > 0 ? static_cast<double>(most) / total : 1.0;
  return s;
}

double MeanDifference(const Picture& a, const Picture& b) {
  // Pictures that cannot be compared get 255, the largest possible mean.
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty()) return 255.0;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  return sum / static_cast<double>(a.pixels.size());
}

ProcessResult RunGameWindowed(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{RINGDROP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> e{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  e.insert(e.end(), env.begin(), env.end());
  ProcessResult r = RunProcess(argv, e);
  const bool noDisplay = r.err.find("cannot start SDL video") != std::string::npos ||
                         r.err.find("cannot create a GL") != std::string::npos;
  // Only a failure to get a display or GL context is retried; other failures go back to the caller
  // as they are.
  if (r.exitCode == 0 || !noDisplay) return r;
  // No EGL for the offscreen driver here: a virtual X server does the same job.
  std::vector<std::string> xvfb{"xvfb-run", "-a", "-s", "-screen 0 1280x1400x24"};
  xvfb.insert(xvfb.end(), argv.begin(), argv.end());
  std::vector<std::string> x11{"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
  x11.insert(x11.end(), env.begin(), env.end());
  return RunProcess(xvfb, x11);
}

}  // namespace rd::test

#pragma once
// Helpers of the window tests: reading PNGs back, judging pictures, running the game.
#include <cstdint>
#include <string>
#include <vector>

#include "harness/run_binary.h"

namespace rd::test {

/// A decoded 8-bit RGB or RGBA picture.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
  /// The RGB of a pixel, packed as 0xRRGGBB.
  std::uint32_t At(int x, int y) const;
};

/// Decodes a PNG of the kind the game writes (8-bit RGB/RGBA, no interlace, any filter);
/// empty with `error` set when it is not one, or a chunk's checksum is wrong.
Picture DecodePng(const std::vector<std::uint8_t>& file, std::string& error);
/// Reads and decodes a PNG file.
Picture ReadPng(const std::string& path, std::string& error);

/// How varied a picture is: distinct colours and the share of the commonest one.
struct PictureStats {
  std::size_t distinctColours = 0;
  double commonestShare = 1.0;
};
PictureStats Stats(const Picture& p);
/// Mean absolute difference of two same-sized pictures, per channel (0..255).
double MeanDifference(const Picture& a, const Picture& b);

/// What a process printed and how it ended.
using ProcessResult = RunResult;

/// Runs the game for a screenshot: on SDL's offscreen driver, or under xvfb-run when the
/// offscreen driver cannot make a GL context on this machine.
ProcessResult RunGameWindowed(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

}  // namespace rd::test

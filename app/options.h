#pragma once
#include <optional>
#include <string>
#include <vector>

/// What the command line asked for.
struct Options {
  bool headless = false;
  long long frames = -1;
  std::optional<unsigned long long> seed;
  std::string dataDir;
  /// --assets DIR: the game's asset folder, instead of the one found from the executable.
  std::string assetDir;
  std::string lang;
  bool autoplay = false;
  int levels = 0;
  std::string screenshot;
  std::string script;
  /// Online leaderboard address; empty: the board on the device.
  std::string board;
  bool help = false;
  bool version = false;
  /// "save show [FILE]": the words after "save".
  std::vector<std::string> saveCommand;
  /// "run check FILE": the run file to replay.
  std::string runCheck;
};

/// Parses argv; on a bad flag returns nothing and sets `error` to one line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

/// The usage text.
const char* UsageText();

#pragma once
// Runs the game's executable and captures what it printed.
#include <string>
#include <vector>

namespace rd::test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Runs a program (looked up on PATH) with extra environment assignments ("NAME=value"; a
/// bare "NAME" removes the variable).
RunResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);

/// Runs RINGDROP_BINARY with `args` (each passed as one argument) and optional
/// environment assignments ("NAME=value").
RunResult RunGame(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

}  // namespace rd::test

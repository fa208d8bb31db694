#pragma once
#include <iosfwd>
#include <string>

/// `ringdrop run check FILE`: replays the run file with the game's own headless simulation and
/// prints the score it reaches (exit 0), or one line saying why it does not (exit 1).
int RunCheckCommand(const std::string& path, std::ostream& out, std::ostream& err);

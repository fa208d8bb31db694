#include "app/run_check.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "game/runs/replay.h"

int RunCheckCommand(const std::string& path, std::ostream& out, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "ringdrop: cannot read run file " << path << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const runs::ReplayResult r = runs::Replay(bytes);
  if (!r.ok) {
    err << path << ": refused: " << r.reason << "\n";
    return 1;
  }
  // The same line from every build that plays the run alike: no timings in it.
  out << path << ": level " << r.level << ", " << r.frames << " frames, score " << r.score << "\n";
  return 0;
}

#pragma once
// A software rasteriser's worker threads, each kept on a CPU of its own. Left to itself the
// scheduler now and then stacks two workers on one CPU while another idles, and a frame
// waits for its slowest tile.
#include <vector>

namespace rd {

/// A CPU the process may run on, and the physical core it belongs to (its lowest sibling).
struct CpuSlot {
  int cpu = 0;
  int core = 0;
};

/// The CPU for each of `workers` threads, the n-th for the n-th: one CPU of every physical
/// core first, then the cores' second siblings. Empty when there are more workers than CPUs
/// (some must share one then, and the scheduler is better at sharing them out) or no workers.
std::vector<int> CpusForWorkers(const std::vector<CpuSlot>& cpus, int workers);

/// Keeps each of Mesa's rasteriser threads ("llvmpipe-N") of this process on a CPU of its own
/// among those the process may run on. Returns how many it placed: 0 where it does not apply
/// (no such threads, more of them than CPUs, not Linux, or RINGDROP_SPREAD_RASTER=off).
int SpreadRasterThreads();

}  // namespace rd

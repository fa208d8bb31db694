/*
 * Pins the software rasteriser's threads to separate CPUs on Linux; elsewhere the entry point just
 * returns 0. Thread names under /proc give the workers, and the calling thread's affinity mask
 * together with sysfs gives the usable CPUs and their cores. A pure function then orders those
 * CPUs so that separate cores fill first, and the n-th worker is bound to the n-th CPU. The worker
 * threads must already exist when this runs, since it scans them once.
 */
#include "platform/backend/sdl/raster_threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/core/log.h"
#endif

namespace rd {

std::vector<int> CpusForWorkers(const std::vector<CpuSlot>& cpus, int workers) {
  if (workers <= 0 || static_cast<std::size_t>(workers) > cpus.size()) return {};
  // Siblings of one core share its arithmetic: two busy workers there run at half speed.
  std::map<int, std::vector<int>> byCore;
  for (const CpuSlot& s : cpus) byCore[s.core].push_back(s.cpu);
  std::vector<int> order;
  // Each round takes one CPU from every core that still has one. With CPUs 0 and 2 on core 0, and
  // 1 and 3 on core 1, the order is 0, 1, 2, 3, so three workers get 0, 1, 2.
  for (std::size_t round = 0; order.size() < cpus.size(); ++round)
    for (const auto& [core, siblings] : byCore)
      if (round < siblings.size()) order.push_back(siblings[round]);
  order.resize(static_cast<std::size_t>(workers));
  return order;
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {

struct Worker {
  pid_t tid = 0;
  int index = 0;
};

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The rasteriser names its threads "llvmpipe-0", "llvmpipe-1", ...
std::vector<Worker> RasterWorkers() {
  std::vector<Worker> found;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return found;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string name = FirstLine(std::string("/proc/self/task/") + e->d_name + "/comm");
    int index = -1, used = 0;
    // %n stores how many characters were read without adding to sscanf's result; comparing it with
    // the length rejects names with trailing text, such as "llvmpipe-3x".
    if (std::sscanf(name.c_str(), "llvmpipe-%d%n", &index, &used) == 1 && used == static_cast<int>(name.size()) &&
        index >= 0)
      found.push_back({static_cast<pid_t>(std::atoi(e->d_name)), index});
  }
  closedir(dir);
  // readdir promises no order, so sorting makes the pairing with CPUs follow the worker index.
  std::sort(found.begin(), found.end(), [](const Worker& a, const Worker& b) { return a.index < b.index; });
  return found;
}

std::vector<CpuSlot> AllowedCpus() {
  std::vector<CpuSlot> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    // "0,8" or "0-1": the list starts with the core's lowest sibling.
    const std::string siblings =
        FirstLine("/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/thread_siblings_list");
    // atoi stops at the comma or dash, so "0,8" gives core 0. Without a readable list the CPU
    // counts as a core of its own.
    cpus.push_back({c, siblings.empty() ? c : std::atoi(siblings.c_str())});
  }
  return cpus;
}

}  // namespace

int SpreadRasterThreads() {
  if (const char* v = std::getenv("RINGDROP_SPREAD_RASTER"); v && std::strcmp(v, "off") == 0) return 0;
  const std::vector<Worker> workers = RasterWorkers();
  const std::vector<int> cpus = CpusForWorkers(AllowedCpus(), static_cast<int>(workers.size()));
  // Also the way out when the affinity mask could not be read; past here there is exactly one CPU
  // per worker.
  if (cpus.empty()) return 0;
  int placed = 0;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[i], &one);
    if (sched_setaffinity(workers[i].tid, sizeof one, &one) == 0) {
      ++placed;
    } else {
      Log::Line("renderer: cannot keep rasteriser thread " + std::to_string(workers[i].index) + " on CPU " +
                std::to_string(cpus[i]) + ": " + std::strerror(errno));
      // Threads placed before the failure stay pinned and are counted.
      break;
    }
  }
  return placed;
}
#else
int SpreadRasterThreads() { return 0; }
#endif

}  // namespace rd

// A software rasteriser's threads, each on a CPU of its own: which CPUs, and the real
// threads of a window's GL context.
#include "platform/backend/sdl/raster_threads.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "harness/harness.h"
#include "platform/backend/sdl/sdl_window.h"

namespace rd {
namespace {

// Checks the choice of CPUs on made-up layouts first, then the affinity that real rasteriser
// threads end up with. The second part opens a window, finds the threads by name under /proc while
// it is open, and compares their CPU sets with those the process itself may use.
TEST(CpusForWorkersTest, OneCpuOfEachCoreFirstAndNothingWhenWorkersOutnumberCpus) {
  struct Case {
    const char* what;
    std::vector<CpuSlot> cpus;
    int workers;
    std::vector<int> expected;
  };
  // Each slot is a CPU followed by its core. With CPUs 0 and 1 on core 0, and 2 and 3 on core 2,
  // two workers get 0 and 2; four get 0, 2, 1, 3, as second siblings come only after every core
  // has one.
  const std::vector<Case> cases = {
      {"a core each", {{0, 0}, {1, 1}}, 2, {0, 1}},
      {"fewer workers than cpus", {{4, 4}, {5, 5}, {9, 9}}, 2, {4, 5}},
      {"siblings listed side by side", {{0, 0}, {1, 0}, {2, 2}, {3, 2}}, 2, {0, 2}},
      {"every sibling in the end", {{0, 0}, {1, 0}, {2, 2}, {3, 2}}, 4, {0, 2, 1, 3}},
      {"more workers than cpus", {{0, 0}, {1, 1}}, 3, {}},
      {"no workers", {{0, 0}}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CpusForWorkers(c.cpus, c.workers), c.expected) << c.what;
}

/// The CPUs a thread of this process may run on.
std::set<int> CpusOf(pid_t tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::set<int> cpus;
  // A tid of 0 means the calling thread. A failed query, such as for a thread that has just ended,
  // gives an empty set.
  if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.insert(c);
  return cpus;
}

/// The CPUs of each of this process's rasteriser threads.
std::vector<std::set<int>> RasterThreadCpus() {
  std::vector<std::set<int>> found;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return found;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    // If the thread is gone by now the read fails and the name stays empty, so it is passed over.
    std::getline(comm, name);
    if (name.rfind("llvmpipe-", 0) == 0) found.push_back(CpusOf(static_cast<pid_t>(std::atoi(e->d_name))));
  }
  closedir(dir);
  return found;
}

class RasterThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    h_.LoadEmpty();
  }
  // The environment outlives the test, so "off" would otherwise carry over into later tests in
  // this process.
  void TearDown() override { unsetenv("RINGDROP_SPREAD_RASTER"); }

  /// The rasteriser threads' CPUs while a window is open; none on a real GPU.
  std::vector<std::set<int>> OpenAndLook() {
    WindowOptions o;
    o.width = 64;
    o.height = 64;
    o.noVsync = true;
    SdlWindow window;
    std::string error;
    EXPECT_TRUE(window.Open(h_.engine(), o, error)) << error;
    // The result is built before `window` is destroyed, so the threads are looked up while its
    // context still exists.
    return RasterThreadCpus();
  }

  test::Harness h_;
};

TEST_F(RasterThreadsTest, EachRasteriserThreadGetsACpuOfItsOwnUnlessTurnedOff) {
  // Taken before a window opens, as the baseline for both halves of the test.
  const std::set<int> allowed = CpusOf(0);
  const std::vector<std::set<int>> spread = OpenAndLook();
  if (spread.empty()) GTEST_SKIP() << "no software rasteriser threads here";
  if (spread.size() > allowed.size()) {
    for (const auto& cpus : spread) EXPECT_EQ(cpus, allowed) << "more threads than CPUs: left to the scheduler";
  } else {
    std::set<int> used;
    for (const auto& cpus : spread) {
      // Must stop the test on failure, since an empty set has no first element to read below.
      ASSERT_EQ(cpus.size(), 1u);
      EXPECT_TRUE(allowed.count(*cpus.begin())) << "a CPU the process may not use: " << *cpus.begin();
      used.insert(*cpus.begin());
    }
    // The set drops duplicates: two threads both on CPU 3 would leave one entry against two
    // threads.
    EXPECT_EQ(used.size(), spread.size()) << "two threads share a CPU";
  }

  setenv("RINGDROP_SPREAD_RASTER", "off", 1);
  for (const auto& cpus : OpenAndLook()) EXPECT_EQ(cpus, allowed);
}

}  // namespace
}  // namespace rd

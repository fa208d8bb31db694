// A fingerprint of a headless bot run: every frame, the local transform of every object
// of the scene (in hierarchy order) and the active flags go into a running hash. Two
// builds that print the same lines played the same game, frame for frame.
//   bench_transform_hash [--levels N] [--seed N] [--every N]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/quiet_bot.h"
#include "bench/scratch_dir.h"
#include "game/bot/AutoPlayer.h"
#include "game/names.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/core/random.h"
#include "platform/runtime.h"
#include "platform/scene/scene.h"

namespace {

struct Hash {
  std::uint64_t h = 1469598103934665603ULL;
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  }
  void Float(float f) { Bytes(&f, sizeof f); }
};

void Visit(const rd::GameObject& o, Hash& h) {
  const rd::Transform& t = *o.transform();
  const rd::Vector3 p = t.localPosition(), s = t.localScale();
  const rd::Quaternion q = t.localRotation();
  for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z}) h.Float(f);
  const unsigned char active = o.activeInHierarchy() ? 1 : 0;
  h.Bytes(&active, 1);
  h.Bytes(o.name.data(), o.name.size());
  for (const auto& c : o.children()) Visit(*c, h);
}

}  // namespace

int main(int argc, char** argv) {
  int levels = 20, every = 0;
  unsigned long long seed = 7;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--levels") && i + 1 < argc) levels = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--every") && i + 1 < argc) every = std::atoi(argv[++i]);
  }
  const bench::ScratchDir dir("ringdrop-hash");
  if (dir.path().empty()) return 1;
  rd::HeadlessDevice device;
  device.dataDir = dir.path();
  rd::Random::Seed(seed);
  rd::Engine engine(device);
  bench::InstallQuietBot(engine, levels);
  std::string error;
  if (!engine.LoadSceneNow(std::string(names::kLoadingScene), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Hash run;
  long long frame = 0;
  for (; frame < 36'000LL * levels && !bot::Done(); ++frame) {
    engine.Frame(1.0f / 60.0f);
    Hash h;
    if (rd::Scene* s = engine.scene())
      for (const auto& r : s->roots()) Visit(*r, h);
    run.Bytes(&h.h, sizeof h.h);
    if (every > 0 && frame % every == 0)
      std::printf("frame %lld %016llx\n", frame, static_cast<unsigned long long>(h.h));
  }
  std::printf("transform_hash: %d levels, %lld frames, run hash %016llx\n", bot::LevelsPassed(), frame,
              static_cast<unsigned long long>(run.h));
  return 0;
}

// Save-record codec: encode, decode, and both, for one full record; then the
// same encode+decode through Mono's BinaryFormatter (tests/mono's nrbf-tool)
// in the same run, and the ratio between the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/persist/nrbf_reader.h"
#include "game/persist/nrbf_writer.h"
#include "game/persist/save_show.h"
#include "tests/game/persist/persist_test_records.h"

namespace {

void BM_Encode(benchmark::State& state) {
  const persist::Sohraniatel record = persist::test::FullRecord();
  for (auto _ : state) benchmark::DoNotOptimize(persist::EncodeSohraniatel(record));
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = persist::EncodeSohraniatel(persist::test::FullRecord());
  for (auto _ : state) benchmark::DoNotOptimize(persist::DecodeSohraniatel(bytes));
}
BENCHMARK(BM_Decode);

// The operation the Mono figure measures: one record out to bytes and back.
void BM_EncodeDecode(benchmark::State& state) {
  const persist::Sohraniatel record = persist::test::FullRecord();
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = persist::EncodeSohraniatel(record);
    benchmark::DoNotOptimize(persist::DecodeSohraniatel(bytes));
  }
}
BENCHMARK(BM_EncodeDecode);

// Keeps the encode+decode time per operation while printing as usual.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal: the figures also go to logs.
  Reporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.benchmark_name() == "BM_EncodeDecode" && r.iterations > 0) {
        encodeDecodeNs = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                         benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double encodeDecodeNs = 0;
};

std::string SelfDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// The tool as the build leaves it (build/tests/mono next to build/bench), unless named in the environment.
std::string FindTool() {
  if (const char* env = std::getenv("RINGDROP_NRBF_TOOL")) return env;
  return SelfDir() + "/../tests/mono/nrbf-tool.exe";
}

std::string FindMono() {
  if (const char* env = std::getenv("RINGDROP_MONO")) return env;
  return std::system("command -v mono >/dev/null 2>&1") == 0 ? "mono" : "";
}

double MonoNsPerOp(const std::string& mono, const std::string& tool, int iterations) {
  const auto json = std::filesystem::temp_directory_path() / ("ringdrop-bench-" + std::to_string(::getpid()) + ".json");
  const std::string text = persist::SohraniatelToJson(persist::test::FullRecord()).dump();
  persist::test::WriteBytes(json.string(), {text.begin(), text.end()});
  const std::string cmd = "'" + mono + "' '" + tool + "' time '" + json.string() + "' " + std::to_string(iterations);
  double ns = 0;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ns) != 1) ns = 0;
    if (::pclose(p) != 0) ns = 0;
  }
  std::filesystem::remove(json);
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::string tool = FindTool();
  const std::string mono = FindMono();
  if (mono.empty() || !std::filesystem::exists(tool)) {
    std::cout << "Mono comparison skipped: " << (mono.empty() ? "mono not found" : tool + " not built") << "\n";
    return 0;
  }
  if (reporter.encodeDecodeNs <= 0) {
    std::cout << "Mono comparison skipped: BM_EncodeDecode was not run\n";
    return 0;
  }
  const double monoNs = MonoNsPerOp(mono, tool, 20000);
  if (monoNs <= 0) {
    std::cout << "Mono comparison skipped: " << tool << " gave no figure\n";
    return 0;
  }
  std::printf("encode+decode of one record: ours %.0f ns, Mono BinaryFormatter %.0f ns, ours %.0fx faster\n",
              reporter.encodeDecodeNs, monoNs, monoNs / reporter.encodeDecodeNs);
  return 0;
}

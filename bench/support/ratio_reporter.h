#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace benchsupport {

// One figure to print after the run: `measured` as a multiple of `baseline`,
// both benchmark names of the same run.
struct Ratio {
  std::string what;
  std::string measured;
  std::string baseline;
};

// Keeps the console output and remembers each benchmark's CPU time per
// iteration, so a figure can be printed against a baseline of the same run:
// absolute times on a shared machine mean little.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
  }

  // Prints "what: N.NNx baseline"; nothing when either was filtered out.
  void PrintRatio(const Ratio& ratio) const {
    auto measured = m_times.find(ratio.measured);
    auto base = m_times.find(ratio.baseline);
    if (measured == m_times.end() || base == m_times.end() || base->second <= 0) return;
    std::printf("%s: %.2fx %s\n", ratio.what.c_str(), measured->second / base->second, ratio.baseline.c_str());
  }

 private:
  std::map<std::string, double> m_times;
};

// The main of a benchmark program that prints ratios after the run.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Ratio& ratio : ratios) reporter.PrintRatio(ratio);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport

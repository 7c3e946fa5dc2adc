#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace benchsupport {

// One figure to print after the run, from benchmark names of the same run.
struct Ratio {
  // How the figure is shown.
  enum class Shown {
    kRatio,   // `measured` as a multiple of `baseline`: "1.23x baseline"
    kExcess,  // the time `measured` takes beyond `baseline`: "4.1 ns over baseline"
    kTime,    // `measured`'s own time per iteration; `baseline` is unused
  };

  std::string what;
  std::string measured;
  std::string baseline;
  // The figure the goal asks to stay under (a multiple for kRatio,
  // nanoseconds otherwise), printed next to it; 0 when there is none.
  double goal = 0;
  Shown shown = Shown::kRatio;
};

// Keeps the console output and remembers each benchmark's CPU time per
// iteration, so a figure can be printed against a baseline of the same run:
// absolute times on a shared machine mean little. With repetitions the
// median of each benchmark is used.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double nanoseconds = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        m_times[run.benchmark_name()] = nanoseconds;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_medians[run.run_name.str()] = nanoseconds;
      }
    }
  }

  // Prints "what: figure (goal < N)"; nothing when a benchmark it needs was
  // filtered out.
  void PrintRatio(const Ratio& ratio) const {
    double measured = 0;
    double base = 0;
    if (!Find(ratio.measured, &measured)) return;
    if (ratio.shown != Ratio::Shown::kTime && (!Find(ratio.baseline, &base) || base <= 0)) return;
    std::string figure;
    std::string goal;
    switch (ratio.shown) {
      case Ratio::Shown::kRatio:
        figure = FormatRatio(measured / base) + " " + ratio.baseline;
        goal = FormatRatio(ratio.goal);
        break;
      case Ratio::Shown::kExcess:
        figure = FormatTime(measured - base) + " over " + ratio.baseline;
        goal = FormatTime(ratio.goal);
        break;
      case Ratio::Shown::kTime:
        figure = FormatTime(measured);
        goal = FormatTime(ratio.goal);
        break;
    }
    if (ratio.goal > 0) figure += " (goal < " + goal + ")";
    std::printf("%s: %s\n", ratio.what.c_str(), figure.c_str());
  }

 private:
  bool Find(const std::string& name, double* nanoseconds) const {
    auto median = m_medians.find(name);
    if (median != m_medians.end()) {
      *nanoseconds = median->second;
      return true;
    }
    auto time = m_times.find(name);
    if (time == m_times.end()) return false;
    *nanoseconds = time->second;
    return true;
  }

  static std::string FormatRatio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
  }

  static std::string FormatTime(double nanoseconds) {
    char text[32];
    if (nanoseconds < 1e3 && nanoseconds > -1e3) {
      std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    } else if (nanoseconds < 1e6 && nanoseconds > -1e6) {
      std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    } else {
      std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    }
    return text;
  }

  std::map<std::string, double> m_times;    // CPU ns per iteration of the last run of each
  std::map<std::string, double> m_medians;  // the same, median over repetitions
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

// A message at a switched-off level should cost its composition and the
// flag test, nothing more. The baseline composes the same message into a
// plain ostringstream; the ratio printed at the end compares the two.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "common/trace_log.h"

namespace {

void ComposeBaseline(benchmark::State& state) {
  const std::string host = "192.168.0.17";
  int port = 6000;
  for (auto _ : state) {
    std::ostringstream stream;
    stream << "Connecting to " << host << ":" << port << " attempt " << 3 << std::endl;
    benchmark::DoNotOptimize(stream);
  }
}
BENCHMARK(ComposeBaseline);

void SwitchedOffTraceStream(benchmark::State& state) {
  SetTraceLevel(DEBUG, false);
  const std::string host = "192.168.0.17";
  int port = 6000;
  for (auto _ : state) {
    TraceStream(DEBUG) << "Connecting to " << host << ":" << port << " attempt " << 3 << std::endl;
  }
}
BENCHMARK(SwitchedOffTraceStream);

void SwitchedOffFunctionTrace(benchmark::State& state) {
  SetTraceLevel(FUNCTIONPATH, false);
  for (auto _ : state) {
    FunctionTrace trace("WifiConnection::SendRawMessage()");
    benchmark::DoNotOptimize(trace);
  }
}
BENCHMARK(SwitchedOffFunctionTrace);

// Keeps the console output and remembers each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        m_nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto found = m_nanoseconds.find(name);
    return found == m_nanoseconds.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> m_nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double baseline = reporter.Time("ComposeBaseline");
  const double off = reporter.Time("SwitchedOffTraceStream");
  if (baseline > 0 && off > 0) {
    std::printf("switched-off TraceStream / plain ostringstream composition: %.2f\n", off / baseline);
  }
  benchmark::Shutdown();
  return 0;
}

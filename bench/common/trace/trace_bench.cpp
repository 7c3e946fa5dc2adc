// A message at a switched-off level must cost no more than the flag test:
// nothing is composed. The switched-off message and function tracer are
// measured against an empty loop (the figure is the time they add); the
// same message composed into a plain ostringstream shows what composing
// would cost.

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include <sstream>
#include <string>

#include "common/trace_log.h"

namespace {

using Shown = benchsupport::Ratio::Shown;

void EmptyLoop(benchmark::State& state) {
  int port = 6000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(port);
  }
}
BENCHMARK(EmptyLoop);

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
    benchmark::DoNotOptimize(port);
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

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWithRatios(
      argc, argv,
      {{"switched-off trace message", "SwitchedOffTraceStream", "EmptyLoop", 20, Shown::kExcess},
       {"switched-off function trace", "SwitchedOffFunctionTrace", "EmptyLoop", 20, Shown::kExcess},
       {"switched-off trace message against composing it", "SwitchedOffTraceStream", "ComposeBaseline"}});
}

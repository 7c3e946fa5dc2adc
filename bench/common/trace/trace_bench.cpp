// A message at a switched-off level should cost its composition and the
// flag test, nothing more. The baseline composes the same message into a
// plain ostringstream; the ratio printed at the end compares the two.

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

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

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWithRatios(
      argc, argv, {{"switched-off TraceStream", "SwitchedOffTraceStream", "ComposeBaseline"}});
}

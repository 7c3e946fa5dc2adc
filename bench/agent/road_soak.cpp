// The road of shared lines under random faults for many calls: each call
// goes from the client's application (tapictl through kestavon.tsp) or from
// a client written from the service's wire format through brackwen and
// telephonyd to a phone played from its wire format; now and then one of
// the faults of the field is injected first. Prints the results missing
// (the goal is 0) and what each process holds at the start and the end
// (the goal: flat within 5 %). Not a test: a machine's figures to read.
//
//   agent_road_soak [CALLS [FAULT_EVERY [SEED]]]   (defaults 2000, 50, the time)
//
// ZENTAVRIX_SOAK_FAULTS="PhoneCutMidMessage,ServiceKilled" limits the
// faults to those named (all by default), e.g. to soak the others while
// one is known to take the road down.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "integration/fault_road.h"
#include "integration/ledger_client.h"
#include "integration/road_application.h"
#include "integration/road_faults.h"
#include "support/process_figures.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessFigures;

constexpr auto kStep = 15s;
// Calls failing one after the other: the road is down, going on only waits.
constexpr int kGiveUpAfter = 5;

int Argument(int argc, char** argv, int index, int fallback) {
  const int value = argc > index ? std::atoi(argv[index]) : 0;
  return value > 0 ? value : fallback;
}

struct Processes {
  pid_t telephonyd;
  pid_t service;
  pid_t application;
};

Processes Current(const testsupport::FaultRoad& road, const testsupport::RoadApplication& application) {
  return {road.telephonydPid(), road.servicePid(), application.pid()};
}

void PrintFigures(const char* when, const Processes& pids) {
  const std::pair<const char*, pid_t> processes[] = {
      {"telephonyd", pids.telephonyd}, {"brackwen", pids.service}, {"application", pids.application}};
  for (const auto& [name, pid] : processes) {
    std::printf("%-6s %-12s pid %-7d %s\n", when, name, static_cast<int>(pid),
                testsupport::Describe(testsupport::FiguresOf(pid)).c_str());
  }
}

// "+3.1 %" from `start` to `end`, or why there is no figure.
std::string Change(std::size_t start, std::size_t end) {
  if (start == 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f %%", (static_cast<double>(end) - static_cast<double>(start)) * 100.0 /
                                                   static_cast<double>(start));
  return text;
}

void PrintGrowth(const Processes& start, const Processes& end, const std::map<pid_t, ProcessFigures>& first) {
  struct Row {
    const char* name;
    pid_t before;
    pid_t after;
  };
  const Row rows[] = {{"telephonyd", start.telephonyd, end.telephonyd},
                      {"brackwen", start.service, end.service},
                      {"application", start.application, end.application}};
  for (const Row& row : rows) {
    if (row.before != row.after) {
      std::printf("growth %-12s restarted during the run (pid %d -> %d): no like-for-like figure\n", row.name,
                  static_cast<int>(row.before), static_cast<int>(row.after));
      continue;
    }
    const ProcessFigures before = first.at(row.before);
    const ProcessFigures after = testsupport::FiguresOf(row.after);
    std::printf("growth %-12s fds %s  threads %s  rss %s\n", row.name, Change(before.descriptors, after.descriptors).c_str(),
                Change(before.threads, after.threads).c_str(), Change(before.residentKiB, after.residentKiB).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("ZENTAVRIX_BUILD_BIN_DIR", ZENTAVRIX_BENCH_BIN_DIR, 0);
  setenv("ZENTAVRIX_MODULE_PATH", ZENTAVRIX_BENCH_MODULE_DIR, 0);
  const int calls = Argument(argc, argv, 1, 2000);
  const int faultEvery = Argument(argc, argv, 2, 50);
  const auto seed = static_cast<unsigned>(Argument(argc, argv, 3, static_cast<int>(std::time(nullptr) & 0x7fffffff)));
  std::printf("road soak: %d calls, a fault before one call in %d, seed %u\n", calls, faultEvery, seed);

  testsupport::FaultRoad road;
  testsupport::LedgerClient ledger;
  testsupport::RoadApplication application;
  if (!road.SetUp()) {
    std::fprintf(stderr, "road soak: %s\n", road.problem().c_str());
    return 1;
  }
  if (!ledger.Connect(road.servicePort(), kStep)) {
    std::fprintf(stderr, "road soak: the wire client is not served\n");
    return 1;
  }
  road.UseClient();
  if (!application.Start()) {
    std::fprintf(stderr, "road soak: the agent's line does not open\n");
    return 1;
  }

  const Processes start = Current(road, application);
  std::map<pid_t, ProcessFigures> first;
  for (pid_t pid : {start.telephonyd, start.service, start.application}) first[pid] = testsupport::FiguresOf(pid);
  PrintFigures("start", start);

  std::mt19937 chance(seed);
  std::vector<testsupport::RoadFault> faults;
  const char* chosen = std::getenv("ZENTAVRIX_SOAK_FAULTS");
  for (testsupport::RoadFault fault : testsupport::AllRoadFaults()) {
    const std::string name = testsupport::FaultName(fault);
    if (chosen == nullptr || ("," + std::string(chosen) + ",").find("," + name + ",") != std::string::npos) {
      faults.push_back(fault);
    }
  }
  std::map<std::string, std::pair<int, int>> injected;  // fault -> (injected, failed)
  int failedCalls = 0;
  int failingInARow = 0;
  int made = 0;
  for (; made < calls && failingInARow < kGiveUpAfter; ++made) {
    std::string problem;
    if (!faults.empty() && std::uniform_int_distribution<int>(1, faultEvery)(chance) == 1) {
      const testsupport::RoadFault fault = faults[chance() % faults.size()];
      auto& [count, failed] = injected[testsupport::FaultName(fault)];
      ++count;
      if (!testsupport::InjectFault(fault, road, ledger, &problem)) {
        ++failed;
        std::printf("call %d: fault %s: %s\n", made + 1, testsupport::FaultName(fault), problem.c_str());
      }
    }
    const bool fromApplication = made % 2 == 0;
    const bool done = ledger.EndOpenCalls(kStep, &problem) &&
                      (fromApplication ? application.Call("5550100", kStep, &problem)
                                       : ledger.Call("5550101", kStep, &problem));
    if (done) {
      failingInARow = 0;
    } else {
      ++failedCalls;
      ++failingInARow;
      std::printf("call %d (%s): %s\n", made + 1, fromApplication ? "application" : "wire client", problem.c_str());
    }
    if ((made + 1) % 100 == 0) std::fprintf(stderr, "road soak: %d calls\n", made + 1);
  }
  if (failingInARow >= kGiveUpAfter) std::printf("road soak: stopped after %d calls failed in a row\n", kGiveUpAfter);

  application.WaitAllReplied(kStep);
  ledger.WaitAllAnswered(kStep);
  const std::size_t placed = application.placed() + ledger.sent();
  const std::size_t missing = application.Missing().size() + ledger.Missing().size();
  const std::size_t duplicated = application.Duplicated().size() + ledger.Duplicated().size();
  std::printf("calls made %d, failed %d\n", made, failedCalls);
  for (const auto& [name, counts] : injected) {
    std::printf("fault %-20s injected %d, not recovered %d\n", name.c_str(), counts.first, counts.second);
  }
  std::printf("requests %zu (application %zu, wire client %zu): results missing %zu (goal 0), duplicated %zu\n", placed,
              application.placed(), ledger.sent(), missing, duplicated);
  for (const std::string& request : ledger.Missing()) std::printf("  missing: wire client %s\n", request.c_str());
  for (const std::string& request : application.Missing()) std::printf("  missing: application %s\n", request.c_str());
  const Processes end = Current(road, application);
  PrintFigures("end", end);
  PrintGrowth(start, end, first);
  return 0;
}

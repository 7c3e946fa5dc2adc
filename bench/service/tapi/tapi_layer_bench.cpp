// Latency of a client's make call through the layer (queued, carried out on
// the event thread, LINE_REPLY turned into the result the dispatcher gets)
// against a bare lineMakeCallA and its LINE_REPLY, on the test provider in
// a scratch system root. Prints p50 and p99 of each and the ratio of the
// medians; each call is dropped outside the measured time.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "service/tapi/tapi_layer.h"
#include "service/tapi/tapi_message_dispatcher.h"
#include "telephony/tapi_application.h"

namespace {

using Clock = std::chrono::steady_clock;
// Number of make-call and drop cycles per path; main refuses the run if either path completes
// fewer than 100 of them.
constexpr int kCalls = 300;

// Counts results and idle states; the bench thread waits on them.
class CountingDispatcher : public ITapiMessageDispatcher {
 public:
  void OnLineOpen(Address&) override {}
  // Counts by the state carried in each event, so one call bumps m_connected when it comes up and
  // m_idles when it ends; other states are ignored.
  void OnCallStateEvent(Address&, CTapiCall& call) override {
    const auto state = static_cast<DWORD>(call.stateInfo.LineCallState.get());
    if (state == LINECALLSTATE_IDLE) Bump(m_idles);
    if (state == LINECALLSTATE_CONNECTED) Bump(m_connected);
  }
  // Every action result counts, make call and drop alike, which is why ThroughLayer waits for
  // 2*i+1 and then 2*i+2 results.
  void OnCallActionResultEvent(Address&, CCallActionResultInfo&) override { Bump(m_results); }
  void OnBroadcastMessage(xmls::Serializable&) override {}

  void WaitResults(int count) { Wait(m_results, count); }
  void WaitIdles(int count) { Wait(m_idles, count); }
  void WaitConnected(int count) { Wait(m_connected, count); }

 private:
  void Bump(int& counter) {
    std::lock_guard lock(m_mutex);
    ++counter;
    m_changed.notify_all();
  }
  // Waits at most ten seconds and returns whether or not the count was reached, so a lost event
  // slows a cycle rather than hanging it; the caller cannot tell a timeout from success.
  void Wait(int& counter, int count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= count; });
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_results = 0;
  int m_idles = 0;
  int m_connected = 0;
};

struct Percentiles {
  double p50;
  double p99;
};

// Sorts its own copy; with 300 samples p50 is element 150 and p99 element 297. An empty vector
// would index out of range, which main avoids by requiring 100 samples.
Percentiles Summarise(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Allocates the action with new and does not free it; the caller hands the pointer straight to
// AddCallAction.
CCallActionInfo* Action(int code, const std::string& callId, int requestId, const std::string& number = "") {
  auto* action = new CCallActionInfo;
  action->CallAction.set(code);
  action->CallID.set(callId);
  action->RequestID.set(requestId);
  action->PhoneNumber.set(number);
  return action;
}

// Only the span from queuing the make call to its result is timed; waiting for connected, dropping
// and waiting for idle follow the sample, so each cycle starts with the previous call idle. If the
// server fails to start, the vector is empty.
std::vector<double> ThroughLayer() {
  CServerConfigurationStore store;
  CountingDispatcher dispatcher;
  CTapiLayerImpl<ITapiMessageDispatcher> layer(&dispatcher, store);
  std::vector<double> micros;
  if (!layer.StartServer()) return micros;
  for (int i = 0; i < kCalls; ++i) {
    const std::string callId = "bench-" + std::to_string(i);
    const auto start = Clock::now();
    layer.AddCallAction(Action(CCallAction::CALLACTION_MAKECALL, callId, i, "5550100"));
    // Each earlier call contributed one make and one drop result, so the make result of call i is
    // the (2i+1)th.
    dispatcher.WaitResults(2 * i + 1);
    micros.push_back(Micros(Clock::now() - start));
    dispatcher.WaitConnected(i + 1);  // a call can be dropped once it is up
    layer.AddCallAction(Action(CCallAction::CALLACTION_DROP, callId, i));
    dispatcher.WaitResults(2 * i + 2);
    dispatcher.WaitIdles(i + 1);
  }
  layer.Shutdown();
  return micros;
}

// Polls line messages with a ten-second timeout each, discarding everything but the LINE_REPLY
// whose first parameter is this request id; false once lineGetMessage fails or times out.
bool WaitReply(HLINEAPP app, LONG request) {
  LINEMESSAGE message{};
  while (lineGetMessage(app, &message, 10000) == 0) {
    if (message.dwMessageID == LINE_REPLY && static_cast<LONG>(message.dwParam1) == request) return true;
  }
  return false;
}

// Initialises with event notification so lineGetMessage can be polled, then opens device 0. A
// setup failure returns an empty vector; a failed call ends the loop early, keeping the samples
// gathered so far.
std::vector<double> Bare() {
  std::vector<double> micros;
  HLINEAPP app = 0;
  DWORD devices = 0;
  DWORD version = 0x00020002;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  if (lineInitializeExA(&app, nullptr, nullptr, "bench", &devices, &version, &params) != 0) return micros;
  HLINE line = 0;
  if (devices == 0 || lineOpenA(app, 0, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER,
                                LINEMEDIAMODE_INTERACTIVEVOICE, nullptr) != 0) {
    lineShutdown(app);
    return micros;
  }
  for (int i = 0; i < kCalls; ++i) {
    HCALL call = 0;
    const auto start = Clock::now();
    const LONG request = lineMakeCallA(line, &call, "5550100", 0, nullptr);
    // A positive return is the id of the asynchronous request; zero or negative means it failed at
    // once.
    if (request <= 0 || !WaitReply(app, request)) break;
    micros.push_back(Micros(Clock::now() - start));
    const LONG drop = lineDrop(call, nullptr, 0);
    if (drop > 0) WaitReply(app, drop);
    lineDeallocateCall(call);
  }
  lineClose(line);
  lineShutdown(app);
  return micros;
}

}  // namespace

int main() {
  // mkdtemp fills in the trailing XXXXXX in place, so folder must be a writable array.
  char folder[] = "/tmp/zentavrix-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  // The root is always overwritten to point at the scratch folder; the module path, with overwrite
  // 0, is set only if the environment lacks it.
  setenv("ZENTAVRIX_ROOT", folder, 1);
  setenv("ZENTAVRIX_MODULE_PATH", ZENTAVRIX_BENCH_MODULE_DIR, 0);
  DWORD id = 0;
  if (lineAddProvider("test_provider_unhold.tsp", nullptr, &id) != 0) {
    std::fprintf(stderr, "the test provider cannot be added from %s\n", ZENTAVRIX_BENCH_MODULE_DIR);
    return 1;
  }
  const std::vector<double> bare = Bare();
  const std::vector<double> layer = ThroughLayer();
  // The scratch folder is removed before the sample counts are checked, so it goes on both
  // outcomes.
  std::filesystem::remove_all(folder);
  if (bare.size() < 100 || layer.size() < 100) {
    std::fprintf(stderr, "too few calls completed (bare %zu, layer %zu)\n", bare.size(), layer.size());
    return 1;
  }
  const Percentiles b = Summarise(bare);
  const Percentiles l = Summarise(layer);
  std::printf("bare lineMakeCallA to LINE_REPLY: p50 %.0f us, p99 %.0f us (%zu calls)\n", b.p50, b.p99,
              bare.size());
  std::printf("make call through the layer to the result: p50 %.0f us, p99 %.0f us (%zu calls)\n", l.p50,
              l.p99, layer.size());
  // A ratio above 1 means the layer is slower than the bare call at that percentile.
  std::printf("layer make call: %.2fx bare lineMakeCallA (p50), %.2fx (p99)\n", l.p50 / b.p50, l.p99 / b.p99);
  return 0;
}

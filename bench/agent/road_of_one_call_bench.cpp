// The road of one call with the phone simulator answering at once: the
// client application's lineMakeCallA through kestavon.tsp, brackwen and
// quorvanta.tsp to the phone, timed to its LINE_REPLY and to CONNECTED.
// The baseline is a bare TCP round trip on loopback of the same run, times
// the round trips the road makes (agent and service, Android line and
// phone). Prints p50 and p99 of each; the goal is a p50 under 5 ms.
// Also prints how often the road opens the registry store per call: this
// process's own count, and the opens of both roots' database files by every
// process of the road, seen through inotify.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "integration/call_road.h"
#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "telephony/tapi_application.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCalls = 200;  // ZENTAVRIX_ROAD_CALLS overrides, e.g. for a trace
constexpr int kWarmUpCalls = 10;
constexpr int kRoundTrips = 2;  // agent <-> service, Android line <-> phone
constexpr int kBareRoundTrips = 2000;

int Calls() {
  const char* wanted = std::getenv("ZENTAVRIX_ROAD_CALLS");
  const int calls = wanted != nullptr ? std::atoi(wanted) : 0;
  return calls > 0 ? calls : kCalls;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void PrintFigure(const char* what, const std::vector<double>& ms) {
  std::printf("%-44s p50 %7.3f ms   p99 %7.3f ms   (%zu samples)\n", what, Percentile(ms, 0.5), Percentile(ms, 0.99),
              ms.size());
}

int NoDelaySocket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// One byte there and back on loopback, kBareRoundTrips times; the times in ms.
std::vector<double> BareRoundTrips() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread echo([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char byte = 0;
    while (read(peer, &byte, 1) == 1 && write(peer, &byte, 1) == 1) {
    }
    close(peer);
  });
  const int client = NoDelaySocket();
  std::vector<double> times;
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    char byte = 'x';
    for (int i = 0; i < kBareRoundTrips; ++i) {
      const auto start = Clock::now();
      if (write(client, &byte, 1) != 1 || read(client, &byte, 1) != 1) break;
      times.push_back(Milliseconds(Clock::now() - start) * kRoundTrips);
    }
  }
  close(client);
  echo.join();
  close(listener);
  return times;
}

// Counts the opens of the database files it watches, by any process.
class StoreOpenWatch {
 public:
  StoreOpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~StoreOpenWatch() {
    if (m_fd >= 0) close(m_fd);
  }
  StoreOpenWatch(const StoreOpenWatch&) = delete;
  StoreOpenWatch& operator=(const StoreOpenWatch&) = delete;

  // Closes are watched too: the kernel merges an event into an identical
  // one still unread, and opens alternate with closes far more often than
  // not, so hardly any open is lost that way.
  bool Watch(const std::string& file) {
    return m_fd >= 0 && inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_CLOSE) >= 0;
  }

  // Reads the events that arrived; call often enough that the queue never overflows.
  void Drain() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
      const ssize_t length = read(m_fd, buffer.data(), buffer.size());
      if (length <= 0) return;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        if ((event->mask & IN_OPEN) != 0) ++m_opens;
        if ((event->mask & IN_Q_OVERFLOW) != 0) m_overflowed = true;
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  long opens() const { return m_opens; }
  bool overflowed() const { return m_overflowed; }

 private:
  int m_fd;
  long m_opens = 0;
  bool m_overflowed = false;
};

// The client's application: the runtime of this process with the agent's line.
class Client {
 public:
  ~Client() {
    if (m_app != 0) lineShutdown(m_app);
  }
  bool Open() {
    DWORD devices = 0;
    DWORD version = TAPI_CURRENT_VERSION;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    if (lineInitializeExA(&m_app, nullptr, nullptr, "road bench", &devices, &version, &params) != 0 || devices != 1) {
      return false;
    }
    DWORD apiVersion = 0;
    LINEEXTENSIONID extension{};
    return lineNegotiateAPIVersion(m_app, 0, TAPI_VERSION1_4, TAPI_CURRENT_VERSION, &apiVersion, &extension) == 0 &&
           lineOpenA(m_app, 0, &m_line, apiVersion, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                     nullptr) == 0;
  }

  // One call to CONNECTED and its end; false when a step failed or took
  // more than five seconds.
  bool Call(double* toReply, double* toConnected) {
    HCALL call = 0;
    const auto start = Clock::now();
    const LONG request = lineMakeCallA(m_line, &call, "5550100", 0, nullptr);
    if (request <= 0) return false;
    bool replied = false;
    bool connected = false;
    const auto deadline = start + 5s;
    while (!(replied && connected) && Clock::now() < deadline) {
      LINEMESSAGE m{};
      if (lineGetMessage(m_app, &m, 100) != 0) continue;
      if (m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request)) {
        if (m.dwParam2 != 0) return false;
        *toReply = Milliseconds(Clock::now() - start);
        replied = true;
      } else if (m.dwMessageID == LINE_CALLSTATE && m.hDevice == call && m.dwParam1 == LINECALLSTATE_CONNECTED) {
        *toConnected = Milliseconds(Clock::now() - start);
        connected = true;
      }
    }
    const bool ended = End(call);
    return replied && connected && ended;
  }

 private:
  bool End(HCALL call) {
    lineDrop(call, nullptr, 0);
    const auto deadline = Clock::now() + 5s;
    bool idle = false;
    while (!idle && Clock::now() < deadline) {
      LINEMESSAGE m{};
      if (lineGetMessage(m_app, &m, 100) != 0) continue;
      idle = m.dwMessageID == LINE_CALLSTATE && m.hDevice == call && m.dwParam1 == LINECALLSTATE_IDLE;
    }
    lineDeallocateCall(call);
    return idle;
  }

  HLINEAPP m_app = 0;
  HLINE m_line = 0;
};

}  // namespace

int main() {
  setenv("ZENTAVRIX_BUILD_BIN_DIR", ZENTAVRIX_BENCH_BIN_DIR, 0);
  setenv("ZENTAVRIX_MODULE_PATH", ZENTAVRIX_BENCH_MODULE_DIR, 0);
  testsupport::CallRoad road;
  if (!road.SetUp()) {
    std::fprintf(stderr, "road of one call: %s\n", road.problem().c_str());
    return 1;
  }
  StoreOpenWatch watch;
  road.UseHost();
  const bool watched = watch.Watch(platform::RegistryDatabasePath().string());
  road.UseClient();
  if (!watched || !watch.Watch(platform::RegistryDatabasePath().string())) {
    std::fprintf(stderr, "road of one call: the store files cannot be watched\n");
    return 1;
  }
  Client client;
  if (!client.Open()) {
    std::fprintf(stderr, "road of one call: the agent's line does not open\n");
    return 1;
  }
  std::vector<double> toReply;
  std::vector<double> toConnected;
  const int calls = Calls();
  long roadOpensBefore = 0;
  uint64_t ownOpensBefore = 0;
  for (int i = 0; i < kWarmUpCalls + calls; ++i) {
    watch.Drain();
    if (i == kWarmUpCalls) {
      roadOpensBefore = watch.opens();
      ownOpensBefore = platform::RegistryStore::OpenCount();
    }
    double reply = 0;
    double connected = 0;
    if (!client.Call(&reply, &connected)) {
      std::fprintf(stderr, "road of one call: call %d failed\n", i + 1);
      return 1;
    }
    if (i >= kWarmUpCalls) {
      toReply.push_back(reply);
      toConnected.push_back(connected);
    }
    // Their logs are not read here; they must not fill their pipes.
    road.phone().Discard();
    road.service().Discard();
  }
  watch.Drain();
  const double ownOpens = static_cast<double>(platform::RegistryStore::OpenCount() - ownOpensBefore) / calls;
  const double roadOpens = static_cast<double>(watch.opens() - roadOpensBefore) / calls;
  const std::vector<double> bare = BareRoundTrips();
  if (bare.empty()) {
    std::fprintf(stderr, "road of one call: no bare round trip on loopback\n");
    return 1;
  }
  PrintFigure("lineMakeCallA to LINE_REPLY", toReply);
  PrintFigure("lineMakeCallA to CONNECTED", toConnected);
  PrintFigure("bare loopback TCP round trip x 2", bare);
  std::printf("store connections opened per call by this process: %.2f\n", ownOpens);
  std::printf("store database file opens per call, every process of the road: %.2f%s\n"
              "  (goal 0; a new connection opens the file twice)\n",
              roadOpens, watch.overflowed() ? " (events were lost: at least this)" : "");
  std::printf("CONNECTED p50: %.1fx the bare round trips; goal p50 under 5 ms: %s\n",
              Percentile(toConnected, 0.5) / Percentile(bare, 0.5), Percentile(toConnected, 0.5) < 5.0 ? "met" : "missed");
  return 0;
}

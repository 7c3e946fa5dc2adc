#include "integration/road_faults.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/process_figures.h"

namespace testsupport {

using namespace std::chrono_literals;

namespace {

// Generous: recovery includes reconnect pauses of the line and the agent.
constexpr auto kRecovery = 40s;
constexpr auto kStep = 20s;
constexpr const char* kNumber = "5550100";

bool Fail(std::string* problem, const std::string& why) {
  *problem = why;
  return false;
}

// A TCP connection to 127.0.0.1:`port` from this process, closed with the
// object; `receiveBuffer` > 0 keeps the window small.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port, int receiveBuffer = 0) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) return;
    if (receiveBuffer > 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Left pending when the service's backlog is full: that is the flood.
    connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~RawConnection() {
    if (m_fd >= 0) close(m_fd);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Send(const std::string& text) {
    pollfd writable{m_fd, POLLOUT, 0};
    if (poll(&writable, 1, 10000) != 1) return false;
    fcntl(m_fd, F_SETFL, 0);
    return send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

 private:
  int m_fd = -1;
};

// The phone kept its call through the fault: the service must show it to
// its clients again.
bool WaitForPhonesCall(LedgerClient& ledger, std::string* problem) {
  if (!ledger.WaitForOpenCall(kRecovery)) return Fail(problem, "the phone's call was not shown again");
  return true;
}

bool CutPhone(FaultRoad& road, LedgerClient& ledger, std::string* problem) {
  if (ledger.ConnectedCall(kNumber, kStep, problem).empty()) return false;
  const int connections = road.phone().connections();
  if (!road.phone().CutMidMessage()) return Fail(problem, "the phone had no link to cut");
  if (!road.phone().WaitForConnectionAfter(connections, kRecovery)) {
    return Fail(problem, "the line did not come back to the phone after its link was cut");
  }
  return true;
}

bool KillTelephonyd(FaultRoad& road, LedgerClient& ledger, std::string* problem) {
  const std::string call = ledger.ConnectedCall(kNumber, kStep, problem);
  if (call.empty()) return false;
  const int connections = road.phone().connections();
  road.KillTelephonyd();
  // A request while the host is gone must get its result all the same.
  ledger.Send({call, "CALLACTION_DROP"});
  // The service tells its clients that the host's calls are gone; only then
  // does an open call mean the one the phone kept and shows again.
  if (!ledger.WaitForState(call, "LINECALLSTATE_IDLE", kRecovery)) {
    return Fail(problem, "the service did not report the call of the lost host ended");
  }
  if (!road.StartTelephonyd()) return Fail(problem, road.problem());
  if (!road.phone().WaitForConnectionAfter(connections, kRecovery)) {
    return Fail(problem, "brackwen did not open its line again on the restarted telephonyd");
  }
  return WaitForPhonesCall(ledger, problem);
}

bool KillService(FaultRoad& road, LedgerClient& ledger, std::string* problem) {
  if (ledger.ConnectedCall(kNumber, kStep, problem).empty()) return false;
  road.KillService();
  if (!road.StartService()) return Fail(problem, road.problem());
  // The agent tries again by itself; the wire client only when told.
  if (!road.WaitForClientsAfter(0, kRecovery)) return Fail(problem, "the agent did not connect again");
  if (!ledger.Connect(road.servicePort(), kRecovery)) return Fail(problem, "the client could not connect again");
  return WaitForPhonesCall(ledger, problem);
}

bool FloodDescriptors(FaultRoad& road, LedgerClient& ledger, std::string* problem) {
  constexpr rlim_t kHeadroom = 16;
  constexpr int kFlood = 200;
  const pid_t service = road.servicePid();
  const rlim_t limit = FiguresOf(service).descriptors + kHeadroom;
  const rlimit low{limit, limit};
  if (prlimit(service, RLIMIT_NOFILE, &low, nullptr) != 0) return Fail(problem, "the service's limit could not be set");
  {
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < kFlood; ++i) flood.push_back(std::make_unique<RawConnection>(road.servicePort()));
    // Until the service has taken what its limit allows (a service that
    // refuses early never gets there: the wait then just ends).
    testsupport::Eventually([&] { return FiguresOf(service).descriptors + 1 >= limit; }, 5s);
    ledger.Pump(0ms);
  }
  // The flood is over: a new client must be served.
  LedgerClient newcomer;
  if (!newcomer.Connect(road.servicePort(), kRecovery)) {
    return Fail(problem, "brackwen serves no new client after a flood of idle connections");
  }
  return true;
}

bool StallReader(FaultRoad& road, LedgerClient& ledger, std::string* problem) {
  // Past what the service holds for a slow reader (4 MiB) and what the
  // kernel buffers for it.
  constexpr std::size_t kPiledUp = 12u << 20;
  constexpr std::size_t kBatch = 50;
  if (ledger.ConnectedCall(kNumber, kStep, problem).empty()) return false;
  RawConnection stalled(road.servicePort(), 4096);
  if (!stalled.Send(wiretest::WireRecord("CKeepAliveRequestInfo", {}))) {
    return Fail(problem, "the stalled client could not connect");
  }
  // Call-state updates as call actions: the service merges a client request
  // that is already queued, but answers every action, each with the states.
  const std::vector<LedgerClient::Action> batch(kBatch, LedgerClient::Action{"", "CALLACTION_UPDATECALLSTATEINFO"});
  const std::size_t start = ledger.bytesReceived();
  while (ledger.bytesReceived() - start < kPiledUp) {
    ledger.Send(batch);
    if (!ledger.WaitForStates(kBatch, kStep)) {
      return Fail(problem, "the call states stopped coming to a reading client while another stopped reading (" +
                               std::to_string((ledger.bytesReceived() - start) >> 10) + " KiB came)");
    }
  }
  return true;
}

bool Burst(FaultRoad&, LedgerClient& ledger, std::string* problem) {
  constexpr int kPairs = 25;
  std::vector<LedgerClient::Action> actions;
  for (int i = 0; i < kPairs; ++i) {
    const std::string call = ledger.NewCallId();
    actions.push_back({call, "CALLACTION_MAKECALL", kNumber});
    actions.push_back({call, "CALLACTION_DROP"});
  }
  ledger.Send(actions);
  if (!ledger.WaitAllAnswered(kRecovery)) {
    return Fail(problem, std::to_string(ledger.Missing().size()) + " of " + std::to_string(actions.size()) +
                             " requests written at once got no result");
  }
  return true;
}

}  // namespace

std::vector<RoadFault> AllRoadFaults() {
  return {RoadFault::kPhoneCutMidMessage, RoadFault::kTelephonydKilled, RoadFault::kServiceKilled,
          RoadFault::kDescriptorFlood,    RoadFault::kStalledReader,    RoadFault::kRequestBurst};
}

const char* FaultName(RoadFault fault) {
  switch (fault) {
    case RoadFault::kPhoneCutMidMessage: return "PhoneCutMidMessage";
    case RoadFault::kTelephonydKilled: return "TelephonydKilled";
    case RoadFault::kServiceKilled: return "ServiceKilled";
    case RoadFault::kDescriptorFlood: return "DescriptorFlood";
    case RoadFault::kStalledReader: return "StalledReader";
    case RoadFault::kRequestBurst: return "RequestBurst";
  }
  return "Unknown";
}

bool InjectFault(RoadFault fault, FaultRoad& road, LedgerClient& ledger, std::string* problem) {
  switch (fault) {
    case RoadFault::kPhoneCutMidMessage: return CutPhone(road, ledger, problem);
    case RoadFault::kTelephonydKilled: return KillTelephonyd(road, ledger, problem);
    case RoadFault::kServiceKilled: return KillService(road, ledger, problem);
    case RoadFault::kDescriptorFlood: return FloodDescriptors(road, ledger, problem);
    case RoadFault::kStalledReader: return StallReader(road, ledger, problem);
    case RoadFault::kRequestBurst: return Burst(road, ledger, problem);
  }
  return Fail(problem, "unknown fault");
}

}  // namespace testsupport

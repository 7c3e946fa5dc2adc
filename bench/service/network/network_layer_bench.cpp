// The service's network layer under load from a separate process: memory
// per held client at 10,000 clients, and the time until the last of 1,000
// clients has one call state, each against a bare Asio server doing the same
// in the same run (absolute figures on a shared machine mean little).
//
// Run without arguments. The program starts itself again with "--load" as
// the load process: it connects the clients and reports each broadcast's
// completion on its standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/bare_asio_server.h"
#include "service/network/network_layer.h"
#include "service/records/call_state_info.h"

namespace {

constexpr int kHeldClients = 10000;
constexpr int kBroadcastClients = 1000;
constexpr int kRounds = 400;
constexpr std::string_view kEndTag = "</SerializableClass>";

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void RaiseOpenFileLimit(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(limit.rlim_max, wanted);
  setrlimit(RLIMIT_NOFILE, &limit);
}

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// ---- the load process ----------------------------------------------------

// Connects `clients` sockets, prints "ready", then for each message that
// every client has received completely prints its completion time (ns of
// the monotonic clock, shared by both processes). Ends when its input closes.
int RunLoad(uint16_t port, int clients) {
  RaiseOpenFileLimit(static_cast<rlim_t>(clients) + 256);
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  struct Client {
    int fd;
    int completed = 0;
    std::string tail;  // the end of the last read, where a tag may begin
  };
  std::vector<Client> sockets;
  sockets.reserve(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::fprintf(stderr, "load: connect %d failed\n", i);
      return 1;
    }
    sockets.push_back({fd, 0, {}});
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = sockets.size() - 1;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
  }
  epoll_event input{};
  input.events = EPOLLIN;
  input.data.u64 = UINT64_MAX;
  epoll_ctl(epoll, EPOLL_CTL_ADD, STDIN_FILENO, &input);
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<int> done;  // per message: clients that have it whole
  std::vector<epoll_event> events(1024);
  std::string buffer(65536, '\0');
  for (;;) {
    const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 1000);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == UINT64_MAX) return 0;  // the driver is done
      Client& client = sockets[events[i].data.u64];
      const ssize_t got = recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got <= 0) continue;
      std::string text = client.tail + buffer.substr(0, static_cast<size_t>(got));
      for (size_t at = text.find(kEndTag); at != std::string::npos; at = text.find(kEndTag, at + 1)) {
        const size_t message = static_cast<size_t>(client.completed++);
        if (done.size() <= message) done.resize(message + 1, 0);
        if (++done[message] == clients) {
          std::printf("%zu %lld\n", message, static_cast<long long>(MonotonicNs()));
          std::fflush(stdout);
        }
      }
      client.tail = text.substr(text.size() - std::min(text.size(), kEndTag.size() - 1));
    }
  }
}

// ---- the driver -------------------------------------------------------------

// The load process with its output on a pipe.
class LoadProcess {
 public:
  LoadProcess(uint16_t port, int clients) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      // Not the sockets of the servers running already.
      close_range(3, ~0U, 0);
      const std::string portText = std::to_string(port);
      const std::string count = std::to_string(clients);
      execl("/proc/self/exe", "network_layer_bench", "--load", portText.c_str(), count.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_input = toChild[1];
    m_output = fromChild[0];
  }
  ~LoadProcess() {
    if (m_input >= 0) close(m_input);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    if (m_output >= 0) close(m_output);
  }

  // The next line it prints, or none after `timeout` or at its end.
  std::optional<std::string> Line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    for (;;) {
      const size_t end = m_pending.find('\n');
      if (end != std::string::npos) {
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        return line;
      }
      pollfd entry{m_output, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t got = read(m_output, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      m_pending.append(chunk, static_cast<size_t>(got));
    }
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  std::string m_pending;
};

// Receives nothing but connections.
class NullDispatcher : public INetworkMessageDispatcher {
 public:
  void OnActionRequest(CCallActionInfo* action) override { delete action; }
  void OnClientRequest(CClientRequestInfo* request) override { delete request; }
  void OnNewClientConnected() override {}
  void OnUserStateInfo(CUserStateInfo* state) override { delete state; }
};

// The network layer with the face of the baseline server.
class Layer {
 public:
  explicit Layer(CServerConfigurationStore& store) : m_layer(store) {
    m_layer.setDispatcher(&m_dispatcher);
    m_layer.StartServer();
  }
  uint16_t port() const { return m_layer.GetLocalAddress().port; }
  size_t count() const { return m_layer.ClientCount(); }
  void Broadcast(const CCallStateInfo& state) { m_layer.BroadcastMessage(state); }

 private:
  NullDispatcher m_dispatcher;
  CNetworkLayerImpl<INetworkMessageDispatcher> m_layer;
};

class Baseline {
 public:
  explicit Baseline(CServerConfigurationStore&) {}
  uint16_t port() const { return m_server.port(); }
  size_t count() { return m_server.count(); }
  // The same bytes the layer sends.
  void Broadcast(const CCallStateInfo& state) { m_server.Broadcast(state.toXML()); }

 private:
  benchsupport::BareAsioServer m_server;
};

template <class Server>
bool AllConnected(Server& server, int clients) {
  for (int i = 0; i < 6000 && server.count() < static_cast<size_t>(clients); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return server.count() >= static_cast<size_t>(clients);
}

// KiB of this process per held client, or a negative value on failure.
template <class Server>
double HeldKiBPerClient(CServerConfigurationStore& store) {
  Server server(store);
  const long before = ResidentKiB();
  LoadProcess load(server.port(), kHeldClients);
  if (load.Line() != "ready" || !AllConnected(server, kHeldClients)) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return static_cast<double>(ResidentKiB() - before) / kHeldClients;
}

// `measure` run in a forked copy of this process, so memory one
// measurement freed does not serve the next one.
template <class Measure>
double InFreshProcess(Measure measure) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const double value = measure();
    const ssize_t written = write(result[1], &value, sizeof value);
    _exit(written == sizeof value ? 0 : 1);
  }
  close(result[1]);
  double value = -1;
  if (read(result[0], &value, sizeof value) != sizeof value) value = -1;
  close(result[0]);
  waitpid(pid, nullptr, 0);
  return value;
}

struct Latency {
  double p50Ms = -1;
  double p99Ms = -1;
};


// One server with its clients in their load process.
template <class Server>
class Fanout {
 public:
  explicit Fanout(CServerConfigurationStore& store) : m_server(store), m_load(m_server.port(), kBroadcastClients) {
    m_ready = m_load.Line() == "ready" && AllConnected(m_server, kBroadcastClients);
  }
  bool ready() const { return m_ready; }

  // Milliseconds from the broadcast until the last client had it; negative
  // when it did not arrive.
  double Round(const CCallStateInfo& state) {
    const int64_t sent = MonotonicNs();
    m_server.Broadcast(state);
    std::optional<std::string> line = m_load.Line(std::chrono::seconds(10));
    if (!line) return -1;
    m_times.push_back(static_cast<double>(std::atoll(line->substr(line->find(' ') + 1).c_str()) - sent) / 1e6);
    return m_times.back();
  }

  Latency Percentiles() {
    if (m_times.empty()) return {};
    std::sort(m_times.begin(), m_times.end());
    return {m_times[m_times.size() / 2], m_times[m_times.size() * 99 / 100]};
  }

 private:
  Server m_server;
  LoadProcess m_load;
  bool m_ready = false;
  std::vector<double> m_times;
};

// Broadcasts one call state kRounds times through each server, each time
// after the previous one has reached every client. The two take turns, so
// both see the same load of the machine.
std::pair<Latency, Latency> BroadcastLatency(CServerConfigurationStore& store) {
  Fanout<Layer> layer(store);
  Fanout<Baseline> base(store);
  if (!layer.ready() || !base.ready()) return {};
  CCallStateInfo state;
  state.CallID.set("5f0c2a9e-3c1d-4b7e-9d2f-7a1b6c8e0d42");
  state.AddressName.set("Zentavrix Quorvanta - Pixel");
  state.CallerID.set("+4930123456789");
  state.LineCallState.set(0x100);
  for (int round = 0; round < kRounds; ++round) {
    bool arrived = true;
    if (round % 2 == 0) {
      arrived = layer.Round(state) >= 0 && base.Round(state) >= 0;
    } else {
      arrived = base.Round(state) >= 0 && layer.Round(state) >= 0;
    }
    if (!arrived) return {};
  }
  return {layer.Percentiles(), base.Percentiles()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--load") {
    return RunLoad(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
  }
  RaiseOpenFileLimit(kHeldClients + 256);
  // The layer reads its binding from a configuration of a private root.
  char root[] = "/tmp/network-layer-bench-XXXXXX";
  if (mkdtemp(root) == nullptr) return 1;
  setenv("ZENTAVRIX_ROOT", root, 1);
  int status = 0;
  {
    CServerConfigurationStore store;
    {
      auto lock = store.lock();
      store.configuration().SocketBindingPort.set("0");
    }
    const double baseKiB = InFreshProcess([&] { return HeldKiBPerClient<Baseline>(store); });
    const double layerKiB = InFreshProcess([&] { return HeldKiBPerClient<Layer>(store); });
    std::printf("holding %d clients: network layer %.2f KiB per client, bare Asio %.2f KiB per client\n",
                kHeldClients, layerKiB, baseKiB);

    const auto [layer, base] = BroadcastLatency(store);
    std::printf("one call state to %d clients, until the last has it (%d rounds):\n", kBroadcastClients, kRounds);
    std::printf("  network layer: p50 %.3f ms, p99 %.3f ms\n", layer.p50Ms, layer.p99Ms);
    std::printf("  bare Asio:     p50 %.3f ms, p99 %.3f ms\n", base.p50Ms, base.p99Ms);
    if (base.p99Ms > 0 && layer.p99Ms > 0) {
      std::printf("  ratio p50 %.2fx, p99 %.2fx bare Asio (goals: p99 < 20 ms, ratio < 1.5)\n",
                  layer.p50Ms / base.p50Ms, layer.p99Ms / base.p99Ms);
    } else {
      std::printf("  a measurement failed\n");
      status = 1;
    }
    if (layerKiB < 0 || baseKiB < 0) status = 1;
  }
  std::filesystem::remove_all(root);
  return status;
}

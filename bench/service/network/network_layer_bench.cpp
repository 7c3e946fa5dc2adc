// The service's network layer under load from a separate process: memory
// per held client at 10,000 clients, and the time until the last of 1,000
// clients has one call state, each against a bare Asio server doing the same
// in the same run (absolute figures on a shared machine mean little). Then
// the price of TLS: the same broadcast and the road of one call (a request
// in, its result out to the client) with TLS on, against TLS off.
//
// Run without arguments. The program starts itself again with "--load" as
// the load process: it connects the clients (through TLS with a client
// certificate when given a site folder) and reports each broadcast's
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

#include <fcntl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "bench/support/bare_asio_server.h"
#include "platform/net/socket_client.h"
#include "platform/registry_store.h"
#include "service/network/network_layer.h"
#include "service/records/call_action_result_info.h"
#include "service/records/call_state_info.h"
#include "service/security/certificate_maker.h"
#include "service/security/client_role.h"
#include "service/security/security_settings.h"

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
// The files of the bench's site in `folder`.
CCertificateFiles SiteFiles(const std::string& folder, const std::string& name) {
  return {folder + "/" + name + ".pem", folder + "/" + name + "-key.pem"};
}

// A client context with the agent's certificate of the site in `folder`.
SSL_CTX* LoadClientContext(const std::string& folder) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  const CCertificateFiles agent = SiteFiles(folder, "agent");
  if (SSL_CTX_load_verify_locations(context, (folder + "/ca.pem").c_str(), nullptr) != 1 ||
      SSL_CTX_use_certificate_chain_file(context, agent.certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, agent.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return nullptr;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  return context;
}

int RunLoad(uint16_t port, int clients, const std::string& site) {
  RaiseOpenFileLimit(static_cast<rlim_t>(clients) + 256);
  SSL_CTX* context = site.empty() ? nullptr : LoadClientContext(site);
  if (!site.empty() && context == nullptr) {
    std::fprintf(stderr, "load: no client certificate\n");
    return 1;
  }
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  struct Client {
    int fd;
    int completed = 0;
    std::string tail;  // the end of the last read, where a tag may begin
    SSL* ssl = nullptr;
  };
  std::vector<Client> sockets;
  sockets.reserve(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::fprintf(stderr, "load: connect %d failed\n", i);
      return 1;
    }
    SSL* ssl = nullptr;
    if (context != nullptr) {
      ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      if (SSL_connect(ssl) != 1) {
        std::fprintf(stderr, "load: handshake %d failed\n", i);
        return 1;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    sockets.push_back({fd, 0, {}, ssl});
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
      std::string text = client.tail;
      if (client.ssl != nullptr) {
        // Everything TLS has decrypted, not only one record.
        size_t got = 0;
        while (SSL_read_ex(client.ssl, buffer.data(), buffer.size(), &got) == 1) text.append(buffer.data(), got);
      } else {
        const ssize_t got = recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) text.append(buffer.data(), static_cast<size_t>(got));
      }
      if (text.size() == client.tail.size()) continue;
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
  LoadProcess(uint16_t port, int clients, const std::string& site = "") {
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
      execl("/proc/self/exe", "network_layer_bench", "--load", portText.c_str(), count.c_str(), site.c_str(),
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

// Where the bench's certificates are, and whether the next layer started
// runs TLS (the host's security settings in the private root).
struct TlsSite {
  std::string folder;
  bool Use(bool tls) const {
    platform::RegistryStore registry;
    const char* key = CSecuritySettings::kSecurityKey;
    const CCertificateFiles server = SiteFiles(folder, "server");
    return registry.CreateKeyPath(key) == 0 && registry.SetDword(key, "TlsEnabled", tls ? 1 : 0) == 0 &&
           registry.SetString(key, "CaFile", folder + "/ca.pem") == 0 &&
           registry.SetString(key, "ServerCertificateFile", server.certificateFile) == 0 &&
           registry.SetString(key, "ServerKeyFile", server.keyFile) == 0;
  }
  // The authority, the service's certificate and an agent's.
  bool Make() const {
    std::string problem;
    CCertificateRequest authority;
    authority.kind = CCertificateRequest::Kind::Authority;
    authority.commonName = "bench";
    CCertificateRequest server;
    server.kind = CCertificateRequest::Kind::Server;
    server.commonName = "localhost";
    server.hostNames = {"localhost", "127.0.0.1"};
    CCertificateRequest agent;
    agent.commonName = "agent";
    agent.units = {kAgentUnit};
    const CCertificateFiles ca = SiteFiles(folder, "ca");
    return MakeCertificate(authority, ca, ca, &problem) &&
           MakeCertificate(server, ca, SiteFiles(folder, "server"), &problem) &&
           MakeCertificate(agent, ca, SiteFiles(folder, "agent"), &problem);
  }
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
  explicit Fanout(CServerConfigurationStore& store, const std::string& site = "")
      : m_server(store), m_load(m_server.port(), kBroadcastClients, site) {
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

// A call state of a common size.
void FillSampleState(CCallStateInfo& state) {
  state.CallID.set("5f0c2a9e-3c1d-4b7e-9d2f-7a1b6c8e0d42");
  state.AddressName.set("Zentavrix Quorvanta - Pixel");
  state.CallerID.set("+4930123456789");
  state.LineCallState.set(0x100);
}

// Broadcasts one call state kRounds times through each server, each time
// after the previous one has reached every client. The two take turns, so
// both see the same load of the machine.
std::pair<Latency, Latency> BroadcastLatency(CServerConfigurationStore& store) {
  Fanout<Layer> layer(store);
  Fanout<Baseline> base(store);
  if (!layer.ready() || !base.ready()) return {};
  CCallStateInfo state;
  FillSampleState(state);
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

// The broadcast through the layer with TLS off and on, taking turns.
std::pair<Latency, Latency> TlsBroadcastLatency(CServerConfigurationStore& store, const TlsSite& site) {
  if (!site.Use(false)) return {};
  Fanout<Layer> plain(store);
  if (!site.Use(true)) return {};
  Fanout<Layer> tls(store, site.folder);
  if (!plain.ready() || !tls.ready()) return {};
  CCallStateInfo state;
  FillSampleState(state);
  for (int round = 0; round < kRounds; ++round) {
    Fanout<Layer>& first = round % 2 == 0 ? plain : tls;
    Fanout<Layer>& second = round % 2 == 0 ? tls : plain;
    if (first.Round(state) < 0 || second.Round(state) < 0) return {};
  }
  return {plain.Percentiles(), tls.Percentiles()};
}

// The service side of a call's road: every request is answered with its
// result to every client, as the core does once the telephony layer has
// started the action.
class AnsweringLayer : public INetworkMessageDispatcher {
 public:
  explicit AnsweringLayer(CServerConfigurationStore& store) : m_layer(store) {
    m_layer.setDispatcher(this);
    m_layer.StartServer();
  }
  uint16_t port() const { return m_layer.GetLocalAddress().port; }
  void OnActionRequest(CCallActionInfo* action) override {
    CCallActionResultInfo result;
    result.CallID.set(action->CallID.get());
    result.RequestID.set(action->RequestID.get());
    delete action;
    m_layer.BroadcastMessage(result);
  }
  void OnClientRequest(CClientRequestInfo* request) override { delete request; }
  void OnNewClientConnected() override {}
  void OnUserStateInfo(CUserStateInfo* state) override { delete state; }

 private:
  CNetworkLayerImpl<INetworkMessageDispatcher> m_layer;
};

// A client of the suite's own socket facility that counts whole messages.
class RoadClient : public platform::ISocketClientHandler {
 public:
  bool Connect(uint16_t port, std::shared_ptr<const platform::CTlsCredentials> tls) {
    m_client.SetHandler(this);
    m_client.SetTls(std::move(tls));
    return m_client.Start("127.0.0.1", std::to_string(port)) == 0;
  }
  // Milliseconds from sending a make-call request until its result arrived.
  double Round(const std::string& request) {
    const int64_t sent = MonotonicNs();
    const int before = m_messages;
    if (m_client.Send(request) != 0) return -1;
    std::unique_lock lock(m_mutex);
    if (!m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_messages > before; })) return -1;
    return static_cast<double>(MonotonicNs() - sent) / 1e6;
  }
  void OnDataReceived(const uint8_t* data, size_t length, const platform::SocketAddress&) override {
    m_tail.append(reinterpret_cast<const char*>(data), length);
    int complete = 0;
    for (size_t at = m_tail.find(kEndTag); at != std::string::npos; at = m_tail.find(kEndTag)) {
      m_tail.erase(0, at + kEndTag.size());
      ++complete;
    }
    {
      std::lock_guard lock(m_mutex);
      m_messages += complete;
    }
    m_arrived.notify_all();
  }
  ~RoadClient() override { m_client.Close(); }

 private:
  platform::CSocketClient m_client;
  std::string m_tail;  // receive thread only
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  int m_messages = 0;  // guarded by m_mutex
};

Latency Percentiles(std::vector<double> times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

// The road of one call, request in and result out, with TLS off and on.
std::pair<Latency, Latency> CallRoadLatency(CServerConfigurationStore& store, const TlsSite& site) {
  constexpr int kCalls = 2000;
  std::string problem;
  const CCertificateFiles agent = SiteFiles(site.folder, "agent");
  auto credentials = platform::CTlsCredentials::Load(
      platform::CTlsCredentials::Side::kClient, {site.folder + "/ca.pem", agent.certificateFile, agent.keyFile},
      &problem);
  if (!credentials || !site.Use(false)) return {};
  AnsweringLayer plainLayer(store);
  if (!site.Use(true)) return {};
  AnsweringLayer tlsLayer(store);
  RoadClient plain;
  RoadClient tls;
  if (!plain.Connect(plainLayer.port(), nullptr) || !tls.Connect(tlsLayer.port(), credentials)) return {};
  std::vector<double> plainTimes;
  std::vector<double> tlsTimes;
  for (int call = 0; call < kCalls; ++call) {
    const std::string request = "<SerializableClass Type=\"CCallActionInfo\">\n"
                                "    <Member Name=\"CallID\">call-" + std::to_string(call) + "</Member>\n"
                                "    <Member Name=\"RequestID\">" + std::to_string(call) + "</Member>\n"
                                "    <Member Name=\"CallAction\">CALLACTION_MAKECALL</Member>\n"
                                "    <Member Name=\"PhoneNumber\">0301234567</Member>\n"
                                "</SerializableClass>\n";
    const double a = (call % 2 == 0 ? plain : tls).Round(request);
    const double b = (call % 2 == 0 ? tls : plain).Round(request);
    if (a < 0 || b < 0) return {};
    (call % 2 == 0 ? plainTimes : tlsTimes).push_back(a);
    (call % 2 == 0 ? tlsTimes : plainTimes).push_back(b);
  }
  return {Percentiles(plainTimes), Percentiles(tlsTimes)};
}

// Prints one comparison; false when a measurement failed.
bool PrintRatio(const char* what, const char* baseName, const Latency& base, const char* name, const Latency& value) {
  std::printf("%s:\n", what);
  std::printf("  %-14s p50 %.3f ms, p99 %.3f ms\n", name, value.p50Ms, value.p99Ms);
  std::printf("  %-14s p50 %.3f ms, p99 %.3f ms\n", baseName, base.p50Ms, base.p99Ms);
  if (base.p99Ms <= 0 || value.p99Ms <= 0) {
    std::printf("  a measurement failed\n");
    return false;
  }
  std::printf("  ratio p50 %.2fx, p99 %.2fx %s\n", value.p50Ms / base.p50Ms, value.p99Ms / base.p99Ms, baseName);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--load") {
    return RunLoad(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4]);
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

    const TlsSite site{std::string(root) + "/site"};
    std::filesystem::create_directories(site.folder);
    if (!site.Make()) {
      std::printf("the bench's certificates could not be made\n");
      status = 1;
    } else {
      const auto [plain, tls] = TlsBroadcastLatency(store, site);
      const std::string fanout = "one call state to " + std::to_string(kBroadcastClients) + " clients, TLS on";
      if (!PrintRatio(fanout.c_str(), "TLS off", plain, "TLS on", tls)) status = 1;
      const auto [plainRoad, tlsRoad] = CallRoadLatency(store, site);
      if (!PrintRatio("the road of a call (request in, result out), TLS on", "TLS off", plainRoad, "TLS on", tlsRoad)) {
        status = 1;
      }
    }
  }
  std::filesystem::remove_all(root);
  return status;
}

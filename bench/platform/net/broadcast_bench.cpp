// Holding and broadcasting to 1,000 loopback clients: the socket server
// facility against a bare Asio server doing the same work in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include "bench/support/bare_asio_server.h"
#include "bench/support/ratio_reporter.h"
#include "platform/net/socket_server.h"

namespace {

using benchsupport::BareAsioServer;

// Both ends of each loopback connection live in this process, the client socket and the server's
// accepted one.
constexpr int kClients = 1000;
const std::string kMessage(200, 'm');

// Raises the soft descriptor limit to 4·1000+256 = 4256, capped at the hard limit.
void RaiseOpenFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * kClients + 256);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// kClients plain client sockets and one epoll reader thread that counts the
// bytes they receive.
class Clients {
 public:
  // A socket that fails to connect is closed and skipped, so size() can be below kClients.
  // AllConnected and BM_Broadcast use size(), not kClients.
  explicit Clients(uint16_t port) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kClients; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        continue;
      }
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
      m_fds.push_back(fd);
    }
    // The reader starts only after every socket is registered; m_fds is not changed after this.
    m_reader = std::thread([this] { Read(); });
  }
  // The reader sees m_stop within one 50 ms epoll timeout and is joined before the sockets it
  // reads are closed.
  ~Clients() {
    m_stop = true;
    m_reader.join();
    for (int fd : m_fds) close(fd);
    close(m_epoll);
  }
  size_t size() const { return m_fds.size(); }

  // Waits (bounded) until `total` bytes have arrived altogether.
  bool WaitFor(size_t total) {
    std::unique_lock lock(m_mutex);
    m_target = total;
    return m_reached.wait_for(lock, std::chrono::seconds(10), [&] { return m_received >= total; });
  }
  size_t received() {
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  // Epoll is level-triggered, so one recv of up to 64 KiB per ready socket is enough; anything
  // left signals again on the next wait. Zero and error results add nothing, and the lock is taken
  // only when bytes arrived.
  void Read() {
    epoll_event events[256];
    char buffer[65536];
    while (!m_stop) {
      const int n = epoll_wait(m_epoll, events, 256, 50);
      size_t got = 0;
      for (int i = 0; i < n; ++i) {
        const ssize_t r = recv(events[i].data.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r > 0) got += static_cast<size_t>(r);
      }
      if (got == 0) continue;
      std::lock_guard lock(m_mutex);
      m_received += got;
      if (m_received >= m_target) m_reached.notify_all();
    }
  }

  int m_epoll = -1;
  std::vector<int> m_fds;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_reached;
  size_t m_received = 0;
  size_t m_target = 0;
};

// The facility under test, with the same face as the baseline.
class Facility {
 public:
  // Port "0" lets the system pick a free port, which port() reads back.
  Facility() {
    m_server.SetHandler(&m_handler);
    m_server.Listen("127.0.0.1", "0");
  }
  uint16_t port() const { return m_server.LocalAddress().port; }
  size_t count() const { return m_server.ConnectionCount(); }
  void Broadcast(const std::string& data) { m_server.Broadcast(data); }

 private:
  platform::ISocketServerHandler m_handler;
  platform::CSocketServer m_server;
};

// Polls every 5 ms, at most 2000 times, about 10 s in all.
template <typename Server>
bool AllConnected(Server& server, const Clients& clients) {
  for (int i = 0; i < 2000 && server.count() < clients.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return server.count() >= clients.size();
}

// One broadcast of a 200-byte message per iteration, until every client has it.
template <typename Server>
void BM_Broadcast(benchmark::State& state) {
  RaiseOpenFileLimit();
  Server server;
  Clients clients(server.port());
  if (!AllConnected(server, clients)) state.SkipWithError("not all connected");
  // The reader's count never resets, so the target is cumulative. After three rounds to 1000
  // clients it is 3·1000·200 = 600,000 bytes.
  size_t expected = 0;
  for (auto _ : state) {
    server.Broadcast(kMessage);
    expected += clients.size() * kMessage.size();
    if (!clients.WaitFor(expected)) state.SkipWithError("broadcast not received");
  }
  state.SetBytesProcessed(static_cast<int64_t>(expected));
  state.counters["clients"] = static_cast<double>(clients.size());
}

// Accepting and holding 1,000 connections, then letting them go.
template <typename Server>
void BM_Hold(benchmark::State& state) {
  RaiseOpenFileLimit();
  for (auto _ : state) {
    Server server;
    Clients clients(server.port());
    if (!AllConnected(server, clients)) state.SkipWithError("not all held");
    state.counters["held"] = static_cast<double>(server.count());
  }
}

// Process CPU time: the work happens on the servers' and the reader's
// threads, not on the benchmark's.
BENCHMARK_TEMPLATE(BM_Broadcast, BareAsioServer)->MeasureProcessCPUTime()->UseRealTime()->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_Broadcast, Facility)->MeasureProcessCPUTime()->UseRealTime()->MinTime(1.0);
// Five fixed iterations, since each one opens and closes every connection.
BENCHMARK_TEMPLATE(BM_Hold, BareAsioServer)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK_TEMPLATE(BM_Hold, Facility)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);

}  // namespace

// The names must match those Google Benchmark builds from the template argument and the options,
// for example "/min_time:1.000/process_time/real_time".
int main(int argc, char** argv) {
  return benchsupport::RunWithRatios(
      argc, argv,
      {{"broadcast to 1000 clients, facility", "BM_Broadcast<Facility>/min_time:1.000/process_time/real_time",
        "BM_Broadcast<BareAsioServer>/min_time:1.000/process_time/real_time"},
       {"holding 1000 connections, facility", "BM_Hold<Facility>/iterations:5/process_time/real_time",
        "BM_Hold<BareAsioServer>/iterations:5/process_time/real_time"}});
}

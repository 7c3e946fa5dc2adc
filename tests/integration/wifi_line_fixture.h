#pragma once

// An Android WiFi line end to end: the installed quorvanta.tsp in the
// telephony runtime of this process, its line 0 configured in the registry,
// and the phone simulator as a real process on a free loopback port, driven
// through its standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"

namespace wifiline {

using namespace std::chrono_literals;

inline constexpr const char* kProviderKey = "Software\\Zentavrix\\Quorvanta";
inline constexpr const char* kLineKey = "Software\\Zentavrix\\Quorvanta\\Provider_0";
inline constexpr const char* kLineName = "Test phone";

// The simulator as a child with its standard input and output on pipes, so a
// test types commands and reads its log line by line.
class PhoneSimProcess {
 public:
  PhoneSimProcess() = default;
  PhoneSimProcess(const PhoneSimProcess&) = delete;
  PhoneSimProcess& operator=(const PhoneSimProcess&) = delete;
  ~PhoneSimProcess() {
    if (m_in >= 0) close(m_in);  // end of input ends it
    if (m_pid > 0) {
      int status = 0;
      for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(20 * 1000);
      if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
    }
    if (m_out >= 0) close(m_out);
  }

  // Starts it on a free loopback port; false when it does not report one.
  bool Start(std::vector<std::string> args) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string program = testsupport::BuiltProgram("phonesim").string();
    args.insert(args.begin(), {program, "--address", "127.0.0.1", "--port", "0"});
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    const std::string line = WaitForLine("listening on 127.0.0.1:", 10s);
    const auto colon = line.rfind(':');
    if (line.empty() || colon == std::string::npos) return false;
    m_port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
    return true;
  }

  void Command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The first log line from now on that contains `part`; empty after `timeout`.
  std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        if (line.find(part) != std::string::npos) return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return {};
      pollfd reading{m_out, POLLIN, 0};
      if (poll(&reading, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_out, buffer, sizeof(buffer));
      if (n <= 0) return {};
      m_pending.append(buffer, static_cast<std::size_t>(n));
    }
  }

  uint16_t port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  uint16_t m_port = 0;
  std::string m_pending;
};

// How the line finds its phone.
struct LineAddress {
  const char* connectionMode;  // "IPADDRESS" or "HOSTNAME"
  const char* hostname;
  const char* ipAddress;
};

class WifiLineTest : public testsupport::SystemRootTest {
 protected:
  // Installs the provider as the dialer does and sets a location without
  // number rewriting (country 1), so dialled numbers reach the phone as typed.
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\log\\Quorvanta"), platform::kErrorSuccess);
    // The provider traces to standard output; keep the test log readable.
    for (const char* level : {"DebugLevel_ERROR", "DebugLevel_WARNING", "DebugLevel_INFO", "DebugLevel_FUNCTIONPATH"}) {
      store.SetDword("Software\\Zentavrix\\log\\Quorvanta", level, getenv("WIFI_LINE_TRACE") ? 1 : 0);
    }
    const auto added = testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), {"providers", "add", "quorvanta.tsp"});
    ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
    const auto located = testsupport::RunProgram(testsupport::BuiltProgram("tapictl"),
                                                 {"location", "set", "--country", "1", "--city", "212"});
    ASSERT_EQ(located.exitCode, 0) << testing::PrintToString(located);
  }

  void TearDown() override {
    if (m_app != 0) lineShutdown(m_app);
  }

  // Line 0 of the provider, a WiFi line to `port` with cloud fallback off.
  void ConfigureLine(const LineAddress& address, uint16_t port) {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath(kLineKey), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(kProviderKey, "NumLines", 1), platform::kErrorSuccess);
    store.SetString(kLineKey, "LineName", kLineName);
    store.SetString(kLineKey, "ConnectionMode", "WiFi");
    store.SetString(kLineKey, "TcpConnectionMode", address.connectionMode);
    store.SetString(kLineKey, "Hostname", address.hostname);
    store.SetString(kLineKey, "IPAddress", address.ipAddress);
    store.SetDword(kLineKey, "Port", port);
    store.SetDword(kLineKey, "CloudFallBack", 0);
  }

  // Starts the simulator with `args` and points line 0 at it.
  void StartPhone(std::vector<std::string> args, const LineAddress& address = {"IPADDRESS", "", "127.0.0.1"}) {
    ASSERT_TRUE(m_phone.Start(std::move(args)));
    ConfigureLine(address, m_phone.port());
  }

  // Initialises the runtime and opens line 0 as its owner.
  void OpenLine() {
    DWORD devices = 0;
    DWORD version = TAPI_CURRENT_VERSION;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    ASSERT_EQ(lineInitializeExA(&m_app, nullptr, nullptr, "wifi line test", &devices, &version, &params), 0);
    ASSERT_EQ(devices, 1u);
    DWORD apiVersion = 0;
    LINEEXTENSIONID extension{};
    ASSERT_EQ(lineNegotiateAPIVersion(m_app, 0, TAPI_VERSION1_4, TAPI_CURRENT_VERSION, &apiVersion, &extension), 0);
    ASSERT_EQ(lineOpenA(m_app, 0, &m_line, apiVersion, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                        nullptr),
              0);
  }

  // Takes the first message, earlier passed over ones first, that matches;
  // a default message (and a test failure) when none does within `timeout`.
  // Messages passed over stay for later waits, so their order between
  // different waits does not matter.
  template <typename Match>
  LINEMESSAGE WaitFor(Match match, std::chrono::milliseconds timeout = 5s) {
    for (auto it = m_backlog.begin(); it != m_backlog.end(); ++it) {
      if (match(*it)) {
        const LINEMESSAGE found = *it;
        m_backlog.erase(it);
        return found;
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      LINEMESSAGE message{};
      if (lineGetMessage(m_app, &message, 50) == 0) {
        if (match(message)) return message;
        m_backlog.push_back(message);
      }
    }
    ADD_FAILURE() << "expected message did not arrive";
    return LINEMESSAGE{};
  }

  // The result LINE_REPLY carries for `request`.
  LONG WaitForReply(LONG request, std::chrono::milliseconds timeout = 5s) {
    const LINEMESSAGE reply = WaitFor(
        [&](const LINEMESSAGE& m) { return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request); },
        timeout);
    return static_cast<LONG>(reply.dwParam2);
  }

  bool WaitForState(HCALL call, DWORD state, std::chrono::milliseconds timeout = 5s) {
    const LINEMESSAGE message = WaitFor(
        [&](const LINEMESSAGE& m) {
          return m.dwMessageID == LINE_CALLSTATE && (call == 0 || m.hDevice == call) && m.dwParam1 == state;
        },
        timeout);
    return message.dwMessageID == LINE_CALLSTATE;
  }

  // A text of the call's information, in single-byte form.
  std::string CallText(HCALL call, DWORD LINECALLINFO::*size, DWORD LINECALLINFO::*offset) {
    std::vector<unsigned char> buffer(4096);
    auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
    info->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (lineGetCallInfoA(call, info) != 0 || info->*size == 0) return {};
    return std::string(reinterpret_cast<const char*>(buffer.data() + info->*offset));
  }

  PhoneSimProcess m_phone;
  HLINEAPP m_app = 0;
  HLINE m_line = 0;
  std::vector<LINEMESSAGE> m_backlog;  // taken from the queue, not yet matched
};

}  // namespace wifiline

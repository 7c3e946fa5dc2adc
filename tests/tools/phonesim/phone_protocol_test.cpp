#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/thread.h"
#include "platform/win_errors.h"
#include "provider/connection_observer.h"
#include "provider/line_configuration.h"
#include "provider/packet_service_layer_base.h"
#include "provider/recording_phone_line.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RecordingPhoneLine;

constexpr const char* kPin = "4711";

// The simulator as a child process with its standard input and output on
// pipes, so the test types commands and reads the log line by line.
class PhoneSimProcess {
 public:
  ~PhoneSimProcess() {
    if (m_in >= 0) close(m_in);
    if (m_pid > 0) {
      // End of input ends it; a hung one is killed.
      int status = 0;
      for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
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

  // The first log line (from now on) that contains `part`; empty after `timeout`.
  std::string WaitForLine(const std::string& part, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        m_log.push_back(line);
        if (line.find(part) != std::string::npos) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
  std::vector<std::string> m_log;
};

// The smallest TCP transport: connect once, read on a thread, write with
// CR LF. Enough to run the transport base against a real peer.
class LoopbackTransport : public PacketServiceLayerBase {
 public:
  LoopbackTransport(IPhoneLine* line, uint16_t port) : PacketServiceLayerBase(line), m_port(port) {
    StartConnectionObserver();
  }
  ~LoopbackTransport() override { ShutdownConnection(); }

  void ShutdownConnectionLayer() override {
    SetConnected(false);
    if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
    m_reader.RequestStop();
    while (!m_reader.Join(platform::Thread::kDefaultStopTimeout)) {
    }
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
  }

  LONG Connect() override {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(m_port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket < 0 || connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
      return LINEERR_OPERATIONFAILED;
    }
    SetConnected(true);
    SetLastActivity(ConnectionObserver::Now());
    line()->OnConnected();
    m_reader.Start([this](const platform::StopSignal& stop) {
      char buffer[2048];
      while (!stop.Raised()) {
        pollfd reading{m_socket, POLLIN, 0};
        if (poll(&reading, 1, 100) <= 0) continue;
        const ssize_t n = recv(m_socket, buffer, sizeof(buffer), 0);
        if (n <= 0) {
          SetConnected(false);
          return;
        }
        HandleMessage(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    });
    return 0;
  }

  void Reconnect() override {
    if (ShutdownRequested()) return;
    ShutdownConnectionLayer();
    Connect();
  }

  void SendRawMessage(const std::string& message) override {
    const std::string wire = message + "\r\n";
    if (IsConnected()) send(m_socket, wire.data(), wire.size(), MSG_NOSIGNAL);
  }

 private:
  const uint16_t m_port;
  int m_socket = -1;
  platform::Thread m_reader;
};

class PhoneProtocolTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(initConfigStore(3), 1);
    m_line.getConfiguration().setUserPIN(kPin);
    m_line.getConfiguration().setLineName("Loopback line");
    m_line.SaveConfiguration();
  }

  // Starts the simulator with `args` and connects a transport to it.
  void ConnectTo(std::vector<std::string> args) {
    ASSERT_TRUE(m_phone.Start(std::move(args)));
    m_transport = std::make_unique<LoopbackTransport>(&m_line, m_phone.port());
    m_line.SetTransport(m_transport.get());
    ASSERT_EQ(m_transport->Connect(), 0);
  }

  RecordingPhoneLine m_line;
  PhoneSimProcess m_phone;
  std::unique_ptr<LoopbackTransport> m_transport;
};

TEST_F(PhoneProtocolTest, ConnectAsksForTheCallStateAndLearnsThePhoneIsIdle) {
  ConnectTo({"--pin", kPin});
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
}

TEST_F(PhoneProtocolTest, MakeCallIsAcknowledgedAndTheOffHookStateReported) {
  ConnectTo({"--pin", kPin, "--contact", "Bert Beispiel"});
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  bool useCloud = false;
  EXPECT_TRUE(m_transport->MakeCall(5, "0301234", &useCloud));
  EXPECT_FALSE(useCloud);
  EXPECT_TRUE(m_line.WaitForEvent("complete 5 0", 0s));
  ASSERT_TRUE(m_line.WaitForEvent("state CONNECTED", 5s));
  const CallPartyTexts texts = m_line.getCall()->GetTexts();
  EXPECT_EQ(texts.CalledID, "0301234");
  EXPECT_EQ(texts.ConnectedIDName, "Bert Beispiel");
  EXPECT_EQ(texts.CallerID, "+49301234567");  // the simulator's own number

  m_transport->Drop();
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "DROPCALL"})", 5s).empty());
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
}

TEST_F(PhoneProtocolTest, IncomingCallIsOfferedAnsweredAndEnded) {
  ConnectTo({"--pin", kPin});
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  m_line.ClearEvents();
  m_phone.Command("ring 0301234 Anna Beispiel");
  ASSERT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
  EXPECT_EQ(m_line.getCall()->GetTexts().CallerID, "0301234");
  EXPECT_EQ(m_line.getCall()->GetTexts().CallerIDName, "Anna Beispiel");

  m_transport->LineAnswer();
  EXPECT_TRUE(m_line.WaitForEvent("state CONNECTED", 5s));
  m_phone.Command("hangup");
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
}

TEST_F(PhoneProtocolTest, AnotherPinFailsEnvelopesButPlainMessagesStillWork) {
  ConnectTo({"--pin", "0000"});
  EXPECT_FALSE(m_phone.WaitForLine("envelope that does not decrypt", 5s).empty());
  m_phone.Command("plain on");
  m_phone.Command("ring 0301234");
  EXPECT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
}

// Waits out the two 5-second acknowledgement windows of a dial request.
TEST_F(PhoneProtocolTest, SlowSilentPhoneMakesTheCallFallBackToTheCloud) {
  ConnectTo({"--pin", kPin, "--makecall", "silent"});
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  bool useCloud = false;
  EXPECT_FALSE(m_transport->MakeCall(6, "0301234", &useCloud));
  EXPECT_TRUE(useCloud);
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "MAKECALL")", 1s).empty());
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "MAKECALL")", 1s).empty()) << "the request is sent twice";
  for (const auto& event : m_line.Events()) {
    EXPECT_EQ(event.rfind("complete", 0), std::string::npos) << "the cloud completes the request, not the transport";
  }
}

}  // namespace

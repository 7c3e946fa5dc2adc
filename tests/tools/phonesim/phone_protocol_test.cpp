/*
 * Runs the provider's transport base class against the phone simulator process over a loopback TCP
 * connection and checks the call-state events recorded on a test line. LoopbackTransport supplies
 * only the socket work. Connect opens the socket and starts a reader thread that hands received
 * bytes to HandleMessage, SendRawMessage writes one message ending in CR LF, and
 * ShutdownConnectionLayer stops the thread and closes the socket. The fixture saves the line's PIN
 * and name to a fresh configuration store, and ConnectTo then starts the simulator and connects.
 * Tests drive the simulator through its commands and wait on its output lines or on line events.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/thread.h"
#include "platform/win_errors.h"
#include "provider/connection_observer.h"
#include "provider/line_failure.h"
#include "provider/line_configuration.h"
#include "provider/packet_service_layer_base.h"
#include "provider/recording_phone_line.h"
#include "support/phone_sim_process.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RecordingPhoneLine;

// Given to both the line and the simulator, so each can read the other's envelopes.
constexpr const char* kPin = "4711";

using testsupport::PhoneSimProcess;

// The smallest TCP transport: connect once, read on a thread, write with
// CR LF. Enough to run the transport base against a real peer.
class LoopbackTransport : public PacketServiceLayerBase {
 public:
  LoopbackTransport(IPhoneLine* line, uint16_t port) : PacketServiceLayerBase(line), m_port(port) {
    StartConnectionObserver();
  }
  ~LoopbackTransport() override { ShutdownConnection(); }

  // The link is marked down first so SendRawMessage stops writing. The socket is then shut down to
  // end a pending recv before waiting for the reader. The join repeats until the thread has
  // finished, and only then is the descriptor closed, so the reader never uses a closed one.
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
    // A failure to create or connect the socket is reported as LINEERR_OPERATIONFAILED without
    // marking the link connected.
    if (m_socket < 0 || connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
      return LINEERR_OPERATIONFAILED;
    }
    // The link is marked up and the line told before the reader starts, so no received message is
    // handled before the line knows of the connection.
    SetConnected(true);
    SetLastActivity(ConnectionObserver::Now());
    line()->OnConnected();
    m_reader.Start([this](const platform::StopSignal& stop) {
      char buffer[2048];
      while (!stop.Raised()) {
        pollfd reading{m_socket, POLLIN, 0};
        // The 100 ms poll timeout bounds how long the reader takes to notice a stop request.
        if (poll(&reading, 1, 100) <= 0) continue;
        const ssize_t n = recv(m_socket, buffer, sizeof(buffer), 0);
        // Zero means the simulator closed the connection and a negative value is an error; either
        // marks the link down and ends the thread.
        if (n <= 0) {
          SetConnected(false);
          return;
        }
        // Each chunk is passed on as it was received, without being split at line ends here.
        HandleMessage(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    });
    return 0;
  }

  void Reconnect() override {
    // Once a shutdown has been requested there is no reconnect; otherwise the old socket and
    // reader are torn down before a new Connect, whose result is ignored.
    if (ShutdownRequested()) return;
    ShutdownConnectionLayer();
    Connect();
  }

  void SendRawMessage(const std::string& message) override {
    const std::string wire = message + "\r\n";
    // A message sent while disconnected is dropped; MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE.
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
    // The configuration store must exist before the line saves its PIN and name into it.
    ASSERT_EQ(initConfigStore(3), 1);
    m_line.getConfiguration().setUserPIN(kPin);
    m_line.getConfiguration().setLineName("Loopback line");
    m_line.SaveConfiguration();
  }

  // Starts the simulator with `args` and connects a transport to it.
  void ConnectTo(std::vector<std::string> args) {
    ASSERT_TRUE(m_phone.Start(std::move(args)));
    // The transport is created only after the simulator has started, because it needs the
    // simulator's port.
    m_transport = std::make_unique<LoopbackTransport>(&m_line, m_phone.port());
    m_line.SetTransport(m_transport.get());
    ASSERT_EQ(m_transport->Connect(), 0);
  }

  RecordingPhoneLine m_line;
  PhoneSimProcess m_phone;
  // Declared after m_line and m_phone, so it is destroyed first, and its destructor's
  // ShutdownConnection runs while the line and simulator still exist.
  std::unique_ptr<LoopbackTransport> m_transport;
};

TEST_F(PhoneProtocolTest, ConnectAsksForTheCallStateAndLearnsThePhoneIsIdle) {
  ConnectTo({"--pin", kPin});
  // Connecting makes the transport ask for the call state, and the simulator's reply puts the line
  // into IDLE.
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
}

TEST_F(PhoneProtocolTest, MakeCallIsAcknowledgedAndTheOffHookStateReported) {
  ConnectTo({"--pin", kPin, "--contact", "Bert Beispiel"});
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  bool useCloud = false;
  EXPECT_TRUE(m_transport->MakeCall(5, "0301234", &useCloud));
  EXPECT_FALSE(useCloud);
  // A zero wait: the completion of request 5 must already be recorded when MakeCall returns.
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
  // Clears the IDLE event from connecting, so the wait after the hangup can only be met by a new
  // one.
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
  // Plain mode makes the simulator send unencrypted messages, which the line still accepts despite
  // the mismatched PIN.
  m_phone.Command("plain on");
  m_phone.Command("ring 0301234");
  EXPECT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
}

// Waits out the two 5-second acknowledgement windows of a dial request.
TEST_F(PhoneProtocolTest, SlowSilentPhoneMakesTheCallFallBackToTheCloud) {
  ConnectTo({"--pin", kPin, "--makecall", "silent"});
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  bool useCloud = false;
  // Once both acknowledgement windows pass without an answer, MakeCall returns false and sets
  // useCloud.
  EXPECT_FALSE(m_transport->MakeCall(6, "0301234", &useCloud));
  EXPECT_TRUE(useCloud);
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "MAKECALL")", 1s).empty());
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "MAKECALL")", 1s).empty()) << "the request is sent twice";
  for (const auto& event : m_line.Events()) {
    // rfind from position 0 matches only a prefix, so no recorded event may start with "complete".
    EXPECT_EQ(event.rfind("complete", 0), std::string::npos) << "the cloud completes the request, not the transport";
  }
}

}  // namespace

// Started in the background (standard input at its end, no terminal) it
// serves the provider until it is told to stop.
TEST_F(PhoneProtocolTest, WithoutATerminalOnStandardInputItServesUntilTerminated) {
  // kNone starts the simulator with its standard input at end of file and no terminal.
  ASSERT_TRUE(m_phone.Start({"--pin", kPin}, PhoneSimProcess::Input::kNone));
  m_transport = std::make_unique<LoopbackTransport>(&m_line, m_phone.port());
  m_line.SetTransport(m_transport.get());
  ASSERT_EQ(m_transport->Connect(), 0);
  EXPECT_FALSE(m_phone.WaitForLine(R"(<- {"MESSAGETYPE": "REQUESTCALLSTATE"})", 5s).empty());
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  EXPECT_EQ(m_phone.Terminate(), 0);
}

// A phone with another PIN answers what it cannot read, so the line learns
// the PINs differ at once rather than through a dial that times out.
TEST_F(PhoneProtocolTest, APhoneWithAnotherPinMakesTheLineReportTheRefusedPin) {
  ConnectTo({"--pin", "9999"});
  EXPECT_FALSE(m_phone.WaitForLine("envelope that does not decrypt", 5s).empty());
  const std::string refused = "link: " + DescribeLineFailure({LineFailureCode::kWrongPin, {}});
  bool told = false;
  // The failure arrives on the reader thread, so the recorded failures are polled every 10 ms for
  // up to 5 s.
  for (const auto deadline = std::chrono::steady_clock::now() + 5s; !told && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    for (const std::string& failure : m_line.Failures()) told = told || failure == refused;
  }
  EXPECT_TRUE(told) << testing::PrintToString(m_line.Failures());
  EXPECT_NE(DescribeLineFailure({LineFailureCode::kWrongPin, {}}).find("qline pin"), std::string::npos);
}

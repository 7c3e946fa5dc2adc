#include "provider/wifi_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/aes_encrypter.h"
#include "provider/line_configuration.h"
#include "provider/message_envelope.h"
#include "provider/phone_message.h"
#include "provider/phone_message_framer.h"
#include "provider/phone_stream_reader.h"
#include "provider/recording_phone_line.h"
#include "support/open_descriptors.h"
#include "support/refusing_port.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RecordingPhoneLine;

constexpr const char* kPin = "2468";

// The phone's end of the link: a listening loopback socket that accepts the
// provider and reads its messages as the phone app would.
class PhonePeer {
 public:
  PhonePeer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_listener, 4) == 0 &&
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~PhonePeer() {
    CloseClient();
    if (m_listener >= 0) close(m_listener);
  }

  uint16_t port() const { return m_port; }

  // Connections accepted from now on buffer at most about `bytes` of what
  // the provider sends while nobody reads.
  void LimitReceiveBuffer(int bytes) { setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)); }

  bool Accept(std::chrono::milliseconds timeout) {
    pollfd entry{m_listener, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
    CloseClient();
    m_client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    m_reader.Restart();
    return m_client >= 0;
  }

  void CloseClient() {
    if (m_client >= 0) close(m_client);
    m_client = -1;
  }

  void Send(const std::string& bytes) { ASSERT_TRUE(TrySend(bytes)); }

  // For threads other than the test's: false once the provider is gone.
  bool TrySend(const std::string& bytes) {
    return send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // The content of the next message the provider sends (envelopes opened
  // with kPin); nullopt when none arrives in time. Every raw byte read is
  // kept in raw().
  std::optional<std::string> NextMessage(std::chrono::milliseconds timeout) {
    return m_reader.Next(m_client, timeout);
  }

  const std::string& raw() const { return m_reader.raw(); }

 private:
  int m_listener = -1;
  int m_client = -1;
  uint16_t m_port = 0;
  testsupport::PhoneStreamReader m_reader{kPin};
};

using testsupport::OpenDescriptors;

// Runs a line close on its own thread; true when it ended within `limit`.
template <typename Close>
bool EndsWithin(std::chrono::milliseconds limit, Close close, std::future<void>* running) {
  *running = std::async(std::launch::async, close);
  return running->wait_for(limit) == std::future_status::ready;
}

const std::string kRequestCallState = R"({"MESSAGETYPE": "REQUESTCALLSTATE"})";

class WifiConnectionTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(initConfigStore(7), 1);
    ASSERT_NE(m_phone.port(), 0);
    LineConfiguration& configuration = m_line.getConfiguration();
    configuration.setUserPIN(kPin);
    configuration.setLineName("WiFi test line");
    configuration.setCloudFallBack(false);
    SetAddress(kTcpConnectionIpAddress, "", "127.0.0.1", m_phone.port());
  }

  void SetAddress(uint8_t mode, const std::string& hostname, const std::string& address, uint32_t port) {
    WifiConnectionSettings wifi;
    wifi.TcpConnectionMode = mode;
    wifi.Hostname = hostname;
    wifi.IPAddress = address;
    wifi.Port = port;
    m_line.getConfiguration().setWifiSettings(wifi);
    m_line.SaveConfiguration();
  }

  // Creates the transport and runs line open's connect.
  void Open() {
    m_transport = std::make_unique<WifiConnection>(&m_line);
    m_line.SetTransport(m_transport.get());
    ASSERT_EQ(m_transport->Connect(), 0);
  }

  // Line open reached the phone, which got the provider's first request.
  void ExpectConnectedAndAsked() {
    ASSERT_TRUE(m_phone.Accept(5s));
    EXPECT_EQ(m_phone.NextMessage(5s), kRequestCallState);
    EXPECT_TRUE(m_line.WaitForEvent("connected", 1s));
  }

  PhonePeer m_phone;
  RecordingPhoneLine m_line;
  std::unique_ptr<WifiConnection> m_transport;
};

TEST_F(WifiConnectionTest, ConnectsToTheStaticAddressAndAsksForTheCallStateInEnvelopesEndingWithCrLf) {
  Open();
  ExpectConnectedAndAsked();
  EXPECT_TRUE(m_transport->IsConnected());
  m_transport->Drop();
  EXPECT_EQ(m_phone.NextMessage(5s), R"({"MESSAGETYPE": "DROPCALL"})");
  // Two envelopes, each followed by CR LF and nothing else between them.
  const std::string& raw = m_phone.raw();
  ASSERT_GE(raw.size(), 4u);
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
  const std::size_t firstEnd = raw.find("\r\n");
  EXPECT_EQ(raw[firstEnd + 2], '{');
}

TEST_F(WifiConnectionTest, ResolvedHostNameIsStoredAndUsedWhenTheNameLaterFailsToResolve) {
  SetAddress(kTcpConnectionHostname, "localhost", "", m_phone.port());
  Open();
  ExpectConnectedAndAsked();
  LineConfiguration stored(0);
  stored.LoadFromRegistry();
  EXPECT_EQ(stored.getWifiSettings().IPAddress, "127.0.0.1");
  m_transport.reset();

  // A name that does not resolve falls back to the address stored above.
  SetAddress(kTcpConnectionHostname, "", "127.0.0.1", m_phone.port());
  Open();
  ExpectConnectedAndAsked();
}

TEST_F(WifiConnectionTest, MessageArrivingOneByteAtATimeIsHandledOnce) {
  Open();
  ExpectConnectedAndAsked();
  m_line.ClearEvents();
  for (char byte : std::string(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", )"
                               R"("DESTINATIONADDRESS": "0301234"})") +
                       "\r\n") {
    m_phone.Send(std::string(1, byte));
  }
  ASSERT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
  m_phone.Send(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "IDLE"})");
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  const std::vector<std::string> events = m_line.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "newcall"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "state OFFERING"), 1);
  EXPECT_EQ(m_line.getCall()->GetTexts().CallerID, "0301234");
}

TEST_F(WifiConnectionTest, MessagesAfterANulByteInTheSameChunkAreHandled) {
  using namespace std::string_literals;
  Open();
  ExpectConnectedAndAsked();
  m_line.ClearEvents();
  m_phone.Send(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING"})"s + '\0' +
               R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "IDLE"})" + '\0');
  EXPECT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
}

TEST_F(WifiConnectionTest, PhoneClosingTheSocketMakesTheLineReconnectAndAskAgain) {
  Open();
  ExpectConnectedAndAsked();
  m_phone.CloseClient();
  // The observer notices within its period; the new connect asks again.
  ASSERT_TRUE(m_phone.Accept(5s));
  EXPECT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  EXPECT_TRUE(m_transport->IsConnected());
}

// The cut leaves an open object (depth 2) in the cutter: carried over, it
// would swallow every message of the next connection.
TEST_F(WifiConnectionTest, ConnectionCutInTheMiddleOfAMessageLeavesTheNextConnectionClean) {
  Open();
  ExpectConnectedAndAsked();
  m_phone.Send(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", "X": [{"DESTINATION)");
  m_phone.CloseClient();

  ASSERT_TRUE(m_phone.Accept(5s));
  EXPECT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  m_line.ClearEvents();
  m_phone.Send(
      R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", "DESTINATIONADDRESS": "0301234"})"
      "\r\n");
  EXPECT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
  EXPECT_EQ(m_line.getCall()->GetTexts().CallerID, "0301234");
}

TEST_F(WifiConnectionTest, RefusedConnectStillOpensTheLineIdlesTheCallAndCloseIsPrompt) {
  const testsupport::RefusingPort refusing;
  SetAddress(kTcpConnectionIpAddress, "", "127.0.0.1", refusing.port());
  const auto start = std::chrono::steady_clock::now();
  Open();
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(WifiConnection::kConnectWaitMs))
      << "a refused connect ends the wait at once";
  EXPECT_TRUE(m_line.WaitForEvent("state IDLE", 1s));
  EXPECT_FALSE(m_transport->IsConnected());

  // The connect thread now pauses before its next attempt; closing must not wait for it.
  std::future<void> closing;
  EXPECT_TRUE(EndsWithin(
      std::chrono::milliseconds(WifiConnection::kRetryPauseMs), [&] { m_transport->ShutdownConnection(); }, &closing))
      << "the close sat out the pause";
}

// A WLAN line saved without an address must say so, not give a connect
// or host error that points elsewhere.
TEST_F(WifiConnectionTest, ALineWithoutAnAddressNamesTheMissingAddress) {
  SetAddress(kTcpConnectionHostname, "", "", 6000);
  Open();
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  const std::vector<std::string> failures = m_line.Failures();
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front(), "link: the line has no phone address (IP/host name in the phone's settings)");
  m_transport->ShutdownConnection();
}

TEST_F(WifiConnectionTest, ReconnectCyclesLeaveNoDescriptorBehind) {
  Open();
  ExpectConnectedAndAsked();
  const testsupport::RefusingPort refusing;  // for the attempts below; its socket is no leak
  const std::size_t before = OpenDescriptors();
  for (int cycle = 0; cycle < 8; ++cycle) {
    SCOPED_TRACE(cycle);
    m_transport->Reconnect();
    ASSERT_TRUE(m_phone.Accept(5s));
    ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  }
  EXPECT_EQ(OpenDescriptors(), before);

  // Attempts that fail (nobody listens) and are cut short by the next reconnect.
  SetAddress(kTcpConnectionIpAddress, "", "127.0.0.1", refusing.port());
  for (int cycle = 0; cycle < 4; ++cycle) m_transport->Reconnect();
  SetAddress(kTcpConnectionIpAddress, "", "127.0.0.1", m_phone.port());
  m_transport->Reconnect();
  ASSERT_TRUE(m_phone.Accept(5s));
  ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(WifiConnectionTest, LineCloseEndsASendToAPhoneThatStoppedReading) {
  m_phone.LimitReceiveBuffer(4096);
  Open();
  ExpectConnectedAndAsked();
  // The phone reads no more; the sender fills both buffers and then waits.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    while (!stop) {
      m_transport->Drop();
      ++sent;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (int seen = -1; seen != sent && std::chrono::steady_clock::now() < deadline;) {
    seen = sent;
    std::this_thread::sleep_for(300ms);
  }
  std::future<void> closing;
  // A close stuck behind the blocked send would never end.
  const bool prompt = EndsWithin(
      30s, [&] { m_transport->ShutdownConnection(); }, &closing);
  if (!prompt) m_phone.CloseClient();  // lets the stuck send fail, so the test can end
  EXPECT_TRUE(prompt) << "line close waited for the phone after " << sent << " messages";
  closing.wait();
  stop = true;
  sender.join();
  EXPECT_FALSE(m_transport->IsConnected());
}

TEST_F(WifiConnectionTest, LineCloseWhileThePhoneKeepsSendingIsPromptAndReportsNothingAfterwards) {
  Open();
  ExpectConnectedAndAsked();
  std::atomic<bool> stop{false};
  std::thread phone([&] {
    while (!stop && m_phone.TrySend(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", )"
                                    R"("DESTINATIONADDRESS": "0301234"})"
                                    R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "IDLE"})")) {
    }
  });
  ASSERT_TRUE(m_line.WaitForEvent("state IDLE", 5s));
  std::future<void> closing;
  // A close that waits for the phone to fall quiet never ends while it sends.
  EXPECT_TRUE(EndsWithin(
      30s, [&] { m_transport->ShutdownConnection(); }, &closing));
  closing.wait();
  const std::size_t reported = m_line.Events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(m_line.Events().size(), reported);
  // The line closed its end, so the phone's send fails and its thread ends
  // before its socket goes.
  stop = true;
  phone.join();
  m_phone.CloseClient();
}

// A phone that takes a connection but never finishes the handshake: its one
// pending slot is taken, so further connects hear nothing.
class SilentPhone {
 public:
  SilentPhone() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    for (int& filler : m_fillers) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
  }
  ~SilentPhone() {
    for (int filler : m_fillers) close(filler);
    close(m_listener);
  }
  uint16_t port() const { return m_port; }

  // Whether a further connect stays unanswered for a while.
  bool HearsNothing() const {
    if (m_port == 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    pollfd entry{probe, POLLOUT, 0};
    const bool silent = poll(&entry, 1, 300) == 0;
    close(probe);
    return silent;
  }

 private:
  int m_listener = -1;
  int m_fillers[3] = {-1, -1, -1};
  uint16_t m_port = 0;
};

TEST_F(WifiConnectionTest, LineCloseDuringTheObserversReconnectIsPrompt) {
  Open();
  ExpectConnectedAndAsked();
  SilentPhone silent;
  ASSERT_TRUE(silent.HearsNothing());
  SetAddress(kTcpConnectionIpAddress, "", "127.0.0.1", silent.port());
  // The observer reconnects; its connect now waits for a phone that never answers.
  m_transport->RequestReconnect();
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(m_transport->IsConnected());
  std::future<void> closing;
  // Half the connect's time-out, which a close that waited would sit out.
  EXPECT_TRUE(EndsWithin(
      10s, [&] { m_transport->ShutdownConnection(); }, &closing));
  closing.wait();
  EXPECT_FALSE(m_transport->IsConnected());
}

}  // namespace

#include "provider/bluetooth_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "provider/aes_encrypter.h"
#include "provider/line_configuration.h"
#include "provider/message_envelope.h"
#include "provider/phone_message.h"
#include "provider/phone_message_framer.h"
#include "provider/phone_stream_reader.h"
#include "provider/recording_phone_line.h"
#include "support/temp_root.h"
#include "support/trace_capture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RecordingPhoneLine;

constexpr const char* kPin = "1357";
constexpr uint32_t kComPort = 7;
const std::string kRequestCallState = R"({"MESSAGETYPE": "REQUESTCALLSTATE"})";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The phone's end of a serial port profile link: the master side of a
// pseudo-terminal whose other side is entered in the device map as COM7. The
// slave is held open too, as the Bluetooth stack holds its device, so the
// link outlives the provider's closing and reopening of the port, and
// holding its output stands for a phone that stops taking data.
class SerialPhonePeer {
 public:
  SerialPhonePeer() {
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) return;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    m_path = ttyname(m_slave);
  }
  ~SerialPhonePeer() {
    if (m_master >= 0) close(m_master);
    if (m_slave >= 0) close(m_slave);
  }

  const std::string& path() const { return m_path; }
  int slave() const { return m_slave; }

  // The link and its device disappear.
  void Vanish() {
    close(m_master);
    close(m_slave);
    m_master = m_slave = -1;
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // For threads other than the test's: writes what the link takes within
  // 50 ms, so a provider that stopped reading never blocks the caller.
  void Offer(const std::string& bytes) {
    pollfd entry{m_master, POLLOUT, 0};
    if (poll(&entry, 1, 50) > 0 && (entry.revents & POLLOUT)) {
      [[maybe_unused]] const ssize_t written = write(m_master, bytes.data(), bytes.size());
    }
  }

  // Stops or resumes taking what the provider writes.
  void SetReading(bool reading) { ASSERT_EQ(tcflow(m_slave, reading ? TCOON : TCOOFF), 0); }

  // The content of the next message the provider writes (envelopes opened
  // with kPin); nullopt when none arrives in time. Raw bytes are kept.
  std::optional<std::string> NextMessage(std::chrono::milliseconds timeout) {
    return m_reader.Next(m_master, timeout);
  }

  const std::string& raw() const { return m_reader.raw(); }

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_path;
  testsupport::PhoneStreamReader m_reader{kPin};
};

// Runs `close` on its own thread; true when it ended within `limit`.
template <typename Close>
bool EndsWithin(std::chrono::milliseconds limit, Close close, std::future<void>* running) {
  *running = std::async(std::launch::async, close);
  return running->wait_for(limit) == std::future_status::ready;
}

class BluetoothConnectionTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(initConfigStore(7), 1);
    ASSERT_FALSE(m_phone.path().empty());
    ASSERT_EQ(platform::RegisterSerialDevice(store, m_phone.path(), "COM7"), platform::kErrorSuccess);
    LineConfiguration& configuration = m_line.getConfiguration();
    configuration.setUserPIN(kPin);
    configuration.setLineName("Bluetooth test line");
    configuration.setCloudFallBack(false);
    configuration.setConnectionMode(kConnectionModeBluetooth);
    BluetoothConnectionSettings bluetooth;
    bluetooth.BTSerialPort = kComPort;
    configuration.setBluetoothSettings(bluetooth);
    m_line.SaveConfiguration();
  }
  void TearDown() override {
    if (m_transport) m_transport->ShutdownConnection();
  }

  std::string Trace() const { return m_trace.Trace(); }

  void Open() {
    m_transport = std::make_unique<BluetoothConnection>(&m_line);
    m_line.SetTransport(m_transport.get());
    ASSERT_EQ(m_transport->Connect(), 0);
  }

  std::size_t ConnectedCount() const {
    const auto events = m_line.Events();
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), "connected"));
  }
  bool WaitForConnectedCount(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ConnectedCount() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  testsupport::TraceCapture m_trace;  // first in, last out: outlives the transport's threads
  SerialPhonePeer m_phone;
  RecordingPhoneLine m_line;
  std::unique_ptr<BluetoothConnection> m_transport;
};

TEST_F(BluetoothConnectionTest, OpensItsComPortAt9600WithHandshakingAndAsksForTheCallStateEndingWithCrLf) {
  Open();
  EXPECT_TRUE(m_transport->IsConnected());
  EXPECT_NE(Trace().find("LineOpen successful"), std::string::npos);
  EXPECT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  EXPECT_EQ(m_phone.raw().substr(m_phone.raw().size() - 2), "\r\n");
  EXPECT_NE(Trace().find("Connect using \\\\.\\COM7"), std::string::npos);

  termios port{};
  ASSERT_EQ(tcgetattr(m_phone.slave(), &port), 0);
  EXPECT_EQ(cfgetospeed(&port), B9600);
  EXPECT_EQ(port.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(port.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_NE(port.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(port.c_iflag & (IXON | IXOFF), 0u);
}

// Longer than one 100-byte read, and written in pieces with pauses so the
// reads also fall in the middle.
TEST_F(BluetoothConnectionTest, MessageArrivingInPiecesLongerThanOneReadIsHandledOnce) {
  Open();
  ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  const std::string name(120, 'N');
  const std::string offering =
      R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", "DESTINATIONADDRESS": )"
      R"("0301234", "CONTACTNAME": ")" +
      name + "\"}\r\n";
  ASSERT_GT(offering.size(), 2 * BluetoothConnection::kReadChunkSize);
  for (std::size_t at = 0; at < offering.size(); at += 37) {
    m_phone.Send(offering.substr(at, 37));
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
  const auto events = m_line.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "newcall"), 1);
  EXPECT_EQ(m_line.getCall()->GetTexts().CallerIDName, name);
}

TEST_F(BluetoothConnectionTest, MessageCutOffByAReconnectLeavesNothingBehindForTheNextConnection) {
  Open();
  ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  m_phone.Send(R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFF)");
  std::this_thread::sleep_for(300ms);  // taken in by the first connection
  m_transport->Reconnect();
  ASSERT_TRUE(WaitForConnectedCount(2, 5s));
  m_phone.Send(
      R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", "DESTINATIONADDRESS": "0301234"})");
  EXPECT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
}

TEST_F(BluetoothConnectionTest, PhoneThatStopsReadingMakesTheWriteTimeOutAndTheLinkReopenUntilItReadsAgain) {
  Open();
  ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  ASSERT_EQ(ConnectedCount(), 1u);

  m_phone.SetReading(false);
  std::future<void> sending;
  ASSERT_TRUE(EndsWithin(
      5s, [this] { m_transport->SendKeepAlive(); }, &sending))
      << "a write to a phone that takes nothing did not give up";
  EXPECT_NE(Trace().find("CSerial::Write timed out"), std::string::npos);
  // The observer takes the link as lost and the port is opened anew.
  ASSERT_TRUE(WaitForConnectedCount(2, 5s));
  EXPECT_NE(Trace().find("Loop ended for reconnect"), std::string::npos);

  m_phone.SetReading(true);
  std::optional<std::string> message;
  do {
    message = m_phone.NextMessage(10s);
  } while (message && *message != kRequestCallState);
  ASSERT_EQ(message, kRequestCallState) << "the reopened link did not ask for the call state";
  m_phone.Send(
      R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "OFFERING", "DESTINATIONADDRESS": "0301234"})");
  EXPECT_TRUE(m_line.WaitForEvent("state OFFERING", 5s));
}

TEST_F(BluetoothConnectionTest,
       LineCloseWhileThePhoneKeepsSendingEndsTheCommThreadAndReconnectThenDoesNothing) {
  Open();
  ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const std::string state = R"({"MESSAGETYPE": "LINESTATE_INFO", "LINESTATE": "IDLE"})";
    while (flooding) m_phone.Offer(state);
  });
  std::this_thread::sleep_for(200ms);
  std::future<void> closing;
  // A close that waits for the phone to fall quiet never ends while it floods.
  const bool prompt = EndsWithin(
      30s, [this] { m_transport->ShutdownConnection(); }, &closing);
  flooding = false;
  flood.join();
  ASSERT_TRUE(prompt) << "line close waited for the phone";
  EXPECT_FALSE(m_transport->CommThreadRunning());
  EXPECT_FALSE(m_transport->IsConnected());
  EXPECT_NE(Trace().find("Loop ended for shutdown"), std::string::npos);
  EXPECT_NE(Trace().find("BluetoothCommThreadProc() ended"), std::string::npos);

  const std::size_t connects = ConnectedCount();
  m_transport->Reconnect();
  EXPECT_NE(Trace().find("shutdownFlag: set"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(m_transport->CommThreadRunning());
  EXPECT_EQ(ConnectedCount(), connects);
  // The port is free again.
  platform::CSerial port;
  EXPECT_EQ(port.Open("COM7"), platform::kErrorSuccess);
}

TEST_F(BluetoothConnectionTest, PhoneGoneFromUnderTheOpenPortIsRetriedAndLineCloseEndsThePausePromptly) {
  Open();
  ASSERT_EQ(m_phone.NextMessage(5s), kRequestCallState);
  m_phone.Vanish();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (Trace().find("Connect failed, sleeping 5 seconds") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(Trace().find("Connect failed, sleeping 5 seconds"), std::string::npos);
  EXPECT_NE(Trace().find("Unable to wait for a COM-port event"), std::string::npos);
  EXPECT_FALSE(m_transport->IsConnected());
  std::future<void> closing;
  // Below the pause between attempts, which a close that waited would sit out.
  EXPECT_TRUE(EndsWithin(
      4s, [this] { m_transport->ShutdownConnection(); }, &closing))
      << "line close waited for the pause between attempts";
  EXPECT_FALSE(m_transport->CommThreadRunning());
}

// Waits out the ten-second open and one five-second pause.
TEST_F(BluetoothConnectionTest, LongWaitPortWithoutDeviceOpensAfterTheWaitAndIsRetriedEveryFiveSeconds) {
  BluetoothConnectionSettings bluetooth;
  bluetooth.BTSerialPort = 9;  // not in the map
  m_line.getConfiguration().setBluetoothSettings(bluetooth);
  m_line.SaveConfiguration();
  const auto start = std::chrono::steady_clock::now();
  Open();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(m_transport->IsConnected());
  EXPECT_NE(
      Trace().find("Timeout->Android Device not responding: Timeout reached -> Try connect in async mode!"),
      std::string::npos);
  // Attempts at 0, 5 and 10 s, each followed by the pause; a loaded machine
  // may return from the open later, with more attempts, but never more
  // often than one per pause.
  const std::string trace = Trace();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::size_t attempts = Occurrences(trace, "Unable to open \\\\.\\COM9 Error: 0x2");
  EXPECT_GE(attempts, 2u);
  EXPECT_LE(attempts, static_cast<std::size_t>(elapsed / 5s) + 1) << "retried sooner than every five seconds";
  EXPECT_GE(Occurrences(trace, "Connect failed, sleeping 5 seconds"), 2u);
  const std::string noPort =
      "link: the phone's serial port cannot be opened: COM9, The system cannot find the file specified.";
  EXPECT_EQ(m_line.Failures().back(), noPort);
  // The device turning up is found by the next attempt.
  platform::RegistryStore store;
  ASSERT_EQ(platform::RegisterSerialDevice(store, m_phone.path(), "COM9"), platform::kErrorSuccess);
  EXPECT_EQ(m_phone.NextMessage(7s), kRequestCallState);
  EXPECT_EQ(m_line.Failures().back(), "link: ok");
}

}  // namespace

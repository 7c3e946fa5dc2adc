/*
 * Tests CSerial against a pseudo-terminal. SetUp opens a pair and registers the slave as COM7, and
 * the test acts as the device through the master descriptor, checking both the bytes and the
 * termios settings the port leaves on the slave. OpenConfigured applies Open, Setup,
 * SetupHandshaking, SetMask and SetupReadTimeouts in that order. m_stop is the per-test stop event
 * that WaitEvent and the blocking Read watch.
 */
#include "platform/serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "support/eventually.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using platform::CSerial;

// A pseudo-terminal pair: the port under test is the slave, registered in
// the device map as COM7; the test plays the device on the master side.
class SerialPortTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
    m_slavePath = ttyname(m_slave);
    platform::RegistryStore store;
    // The store is local to SetUp, yet Open later finds COM7, so the entry outlives this object.
    ASSERT_EQ(platform::RegisterSerialDevice(store, m_slavePath, "COM7"), platform::kErrorSuccess);
  }
  void TearDown() override {
    // The hang-up test closes the master itself and marks it -1.
    if (m_master >= 0) close(m_master);
    close(m_slave);
  }

  // Opens COM7 configured as the Bluetooth transport does.
  void OpenConfigured(CSerial& port) {
    ASSERT_EQ(port.Open("\\\\.\\COM7"), platform::kErrorSuccess);
    ASSERT_EQ(port.Setup(9600, 8, CSerial::Parity::kNone, CSerial::StopBits::kOne), 0u);
    ASSERT_EQ(port.SetupHandshaking(CSerial::Handshake::kHardware), 0u);
    ASSERT_EQ(port.SetMask(0x1F9), 0u);
    ASSERT_EQ(port.SetupReadTimeouts(CSerial::ReadTimeouts::kNonBlocking), 0u);
  }

  // Gathers bytes until length have arrived, a poll waits 5 s with no data, or a read ends. It
  // returns whatever came, so a lost byte fails a comparison instead of hanging.
  std::string ReadMaster(size_t length) {
    std::string data;
    char buffer[256];
    while (data.size() < length) {
      pollfd entry{m_master, POLLIN, 0};
      if (poll(&entry, 1, 5000) <= 0) break;
      const ssize_t n = read(m_master, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }

  termios SlaveSettings() {
    termios settings{};
    tcgetattr(m_slave, &settings);
    return settings;
  }

  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
  platform::SerialStopEvent m_stop;
};

TEST_F(SerialPortTest, ExchangesBytesWithTheDeviceAndReportsReceivedCharacters) {
  CSerial port;
  OpenConfigured(port);
  EXPECT_EQ(port.DevicePath(), m_slavePath);
  const termios settings = SlaveSettings();
  // Hardware handshaking means RTS/CTS without XON/XOFF, on a line of 8 data bits, no parity and
  // one stop bit at 9600 baud.
  EXPECT_TRUE(settings.c_cflag & CRTSCTS);
  EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_FALSE(settings.c_cflag & (PARENB | CSTOPB));
  EXPECT_EQ(cfgetospeed(&settings), speed_t{B9600});

  char buffer[101];
  // Preset to 99 so that the check shows Read sets 0 itself.
  size_t read = 99;
  EXPECT_EQ(port.Read(buffer, 100, &read), 0u);  // nothing buffered: returns at once
  EXPECT_EQ(read, 0u);

  const std::string message = "{\"type\":\"announce\"}\r\n";
  ASSERT_EQ(write(m_master, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  ASSERT_EQ(port.WaitEvent(&m_stop, 5000), 0u);
  EXPECT_EQ(port.GetEventType(), platform::kEvRxChar);
  EXPECT_EQ(port.GetEventType(), 0u);  // taking the events clears them
  std::string received;
  // The data may be read in pieces, and an empty read waits for the next event before reading
  // again.
  while (received.size() < message.size()) {
    ASSERT_EQ(port.Read(buffer, 100, &read), 0u);
    if (read == 0) {
      ASSERT_EQ(port.WaitEvent(&m_stop, 5000), 0u);
    }
    received.append(buffer, read);
  }
  EXPECT_EQ(received, message);

  size_t written = 0;
  EXPECT_EQ(port.Write("MAKECALL\r\n", 10, &written, 1000), 0u);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(ReadMaster(10), "MAKECALL\r\n");
  EXPECT_EQ(port.Close(), 0u);
  // A second Close finds no handle.
  EXPECT_EQ(port.Close(), platform::kErrorInvalidHandle);
}

TEST_F(SerialPortTest, OpenIsExclusiveAndUnknownPortsAreNotFound) {
  CSerial first, second;
  ASSERT_EQ(first.Open("COM7"), 0u);
  // Another object cannot open the device, even under a name in a different case, until the first
  // closes it. Opening an already open object is refused as well.
  EXPECT_EQ(second.Open("com7"), platform::kErrorAccessDenied);
  EXPECT_EQ(second.LastError(), platform::kErrorAccessDenied);
  EXPECT_EQ(first.Open("COM7"), platform::kErrorInvalidHandle);
  first.Close();
  EXPECT_EQ(second.Open("COM7"), 0u);
  CSerial third;
  // An unregistered COM name and a missing direct path both give kErrorFileNotFound.
  EXPECT_EQ(third.Open("\\\\.\\COM8"), platform::kErrorFileNotFound);
  EXPECT_EQ(third.Open("/dev/no-such-serial-device"), platform::kErrorFileNotFound);
}

TEST_F(SerialPortTest, WriteTimesOutWith1460WhileFlowControlHoldsTheOutput) {
  CSerial port;
  ASSERT_EQ(port.Open("COM7"), 0u);
  // Software handshaking lets the master stop the port's output by sending XOFF.
  ASSERT_EQ(port.SetupHandshaking(CSerial::Handshake::kSoftware), 0u);
  const char xon = 0x11;
  // The line discipline takes input in on its own time and in order: once
  // the byte after the XOFF waits to be read, the XOFF has stopped the output.
  const char xoffAndMark[] = {0x13, 'm'};
  ASSERT_EQ(write(m_master, xoffAndMark, 2), 2);
  ASSERT_TRUE(testsupport::Eventually([&] {
    int waiting = 0;
    return ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting > 0;
  }));
  size_t written = 99;
  // With output held, the write times out after 300 ms, writes nothing and keeps the error in
  // LastError.
  EXPECT_EQ(port.Write("held back", 9, &written, 300), platform::kErrorTimeout);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(port.LastError(), platform::kErrorTimeout);
  // XON resumes output, so the next write completes.
  ASSERT_EQ(write(m_master, &xon, 1), 1);
  EXPECT_EQ(port.Write("released", 8, &written, 2000), 0u);
  EXPECT_EQ(ReadMaster(8), "released");
}

TEST_F(SerialPortTest, WaitEndsAtOnceWhenTheStopEventIsSet) {
  CSerial port;
  OpenConfigured(port);
  // The wait has no time limit and runs on another thread, so still pending after 200 ms shows
  // that it blocks while no data comes.
  auto waiting = std::async(std::launch::async, [&] { return port.WaitEvent(&m_stop); });
  ASSERT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  m_stop.Set();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the stop event did not end the wait";
  EXPECT_EQ(waiting.get(), platform::kErrorOperationAborted);
  EXPECT_EQ(port.WaitEvent(&m_stop), platform::kErrorOperationAborted);  // stays set (manual reset)
  m_stop.Reset();
  // After Reset the stop no longer ends a wait, so a 50 ms wait with no data times out.
  EXPECT_EQ(port.WaitEvent(&m_stop, 50), platform::kErrorTimeout);
}

TEST_F(SerialPortTest, BlockingReadEndsOnDataOrStop) {
  CSerial port;
  ASSERT_EQ(port.Open("COM7"), 0u);
  ASSERT_EQ(port.SetupReadTimeouts(CSerial::ReadTimeouts::kBlocking), 0u);
  char buffer[16];
  size_t read = 0;
  // A blocking Read with a 50 ms limit and no data succeeds with zero bytes, whereas WaitEvent
  // reports a timeout.
  EXPECT_EQ(port.Read(buffer, sizeof buffer, &read, &m_stop, 50), 0u);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(write(m_master, "x", 1), 1);
  EXPECT_EQ(port.Read(buffer, sizeof buffer, &read, &m_stop, 5000), 0u);
  EXPECT_EQ(std::string(buffer, read), "x");
  m_stop.Set();
  EXPECT_EQ(port.Read(buffer, sizeof buffer, &read, &m_stop), platform::kErrorOperationAborted);
}

TEST_F(SerialPortTest, ReportsTheDeviceGoneWhenTheOtherSideHangsUp) {
  CSerial port;
  OpenConfigured(port);
  // Closing the master hangs up the slave, which WaitEvent reports as kErrorGenFailure. Marking
  // m_master -1 makes TearDown skip it.
  close(m_master);
  m_master = -1;
  EXPECT_EQ(port.WaitEvent(&m_stop, 2000), platform::kErrorGenFailure);
}

TEST_F(SerialPortTest, SetupTakesParityAndRejectsWhatTheLineCannotDo) {
  CSerial port;
  ASSERT_EQ(port.Open("COM7"), 0u);
  ASSERT_EQ(port.Setup(115200, 7, CSerial::Parity::kEven, CSerial::StopBits::kTwo), 0u);
  // A pseudo-terminal always keeps 8 data bits without parity bit; what it
  // does keep shows the settings were applied.
  termios settings = SlaveSettings();
  EXPECT_TRUE(settings.c_iflag & INPCK);
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&settings), speed_t{B115200});
  // 12345 baud, 1.5 stop bits and 9 data bits are each refused with kErrorInvalidParameter.
  EXPECT_EQ(port.Setup(12345, 8, CSerial::Parity::kNone, CSerial::StopBits::kOne), platform::kErrorInvalidParameter);
  EXPECT_EQ(port.Setup(9600, 8, CSerial::Parity::kNone, CSerial::StopBits::kOnePointFive),
            platform::kErrorInvalidParameter);
  EXPECT_EQ(port.Setup(9600, 9, CSerial::Parity::kNone, CSerial::StopBits::kOne), platform::kErrorInvalidParameter);
  ASSERT_EQ(port.Setup(9600, 8, CSerial::Parity::kNone, CSerial::StopBits::kOne), 0u);
  settings = SlaveSettings();
  EXPECT_FALSE(settings.c_iflag & INPCK);  // checking only with a parity
  EXPECT_FALSE(settings.c_cflag & CSTOPB);
  // A pseudo-terminal has no modem lines: the queries say off.
  EXPECT_FALSE(port.GetCTS());
  EXPECT_FALSE(port.GetDSR());
  EXPECT_FALSE(port.GetRLSD());
  // No line error is pending after these setups.
  EXPECT_EQ(port.GetError(), 0u);
}

}  // namespace

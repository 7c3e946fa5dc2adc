#include "provider/bluetooth_connection.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "common/trace_log.h"
#include "platform/error_text.h"
#include "platform/win_errors.h"
#include "provider/connection_observer.h"
#include "provider/line_configuration.h"
#include "provider/serial_device_refresh.h"
#include "provider/serial_port_events.h"

namespace {

// Line open re-checks for a line close this often while it waits.
constexpr uint32_t kConnectWaitSliceMs = 250;
// Seconds the activity time is moved back so the observer reconnects at once.
constexpr int64_t kReconnectBackdateSeconds = 1000;

struct Hex {
  uint32_t value;
};
std::ostream& operator<<(std::ostream& out, Hex hex) {
  return out << std::hex << hex.value << std::dec;
}

}  // namespace

// Holds the port open for one connection attempt: the link counts as
// connected while it exists, and every way out of the attempt closes the
// port through it.
class BluetoothConnection::PortCloser {
 public:
  explicit PortCloser(BluetoothConnection& connection) : m_connection(connection) {
    m_connection.SetConnected(true);
    m_connection.SetLastActivity(ConnectionObserver::Now());
  }
  ~PortCloser() {
    std::lock_guard lock(m_connection.m_portMutex);
    TraceStream(INFO) << "Closing port" << std::endl;
    m_connection.SetConnected(false);
    const uint32_t result = m_connection.m_port.Close();
    if (result == platform::kErrorSuccess) {
      TraceStream(INFO) << "CSerial::Close(): result: SUCCESS" << std::endl;
    } else {
      TraceStream(ERROR) << "CSerial::Close(): result: 0x" << Hex{result} << std::endl;
    }
  }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  BluetoothConnection& m_connection;
};

BluetoothConnection::BluetoothConnection(IPhoneLine* line) : PacketServiceLayerBase(line) {
  FunctionTrace trace("BluetoothConnection::BluetoothConnection()");
  StartConnectionObserver();
}

BluetoothConnection::~BluetoothConnection() {
  ShutdownConnection();
}

LONG BluetoothConnection::Connect() {
  FunctionTrace trace("BluetoothConnection::Connect()");
  const std::string name = line()->getConfiguration().getLineName() + "_waitForDeviceConnectedEvent";
  uint32_t error = platform::kErrorSuccess;
  if (!m_deviceConnectedEvent.IsOpen()) {
    error = m_deviceConnectedEvent.Create(name, platform::EventReset::kManual, false);
  }
  if (error == platform::kErrorSuccess && !m_deviceConnectedEvent.Reset())
    error = platform::kErrorInvalidHandle;
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "Error creating _waitForDeviceConnectedEvent: Error: 0x" << Hex{error} << std::endl;
    ShutdownConnection();
    return LINEERR_OPERATIONFAILED;
  }
  RefreshSerialDeviceMap();
  StartBluetoothCommThread();

  // Waited for in slices, so a line close meanwhile is not held up.
  for (uint32_t waited = 0; waited < kDeviceConnectedWaitMs && !ShutdownRequested();
       waited += kConnectWaitSliceMs) {
    const platform::WaitResult result = m_deviceConnectedEvent.Wait(kConnectWaitSliceMs);
    if (result == platform::WaitResult::kSignaled) {
      if (IsConnected()) {
        TraceStream(INFO) << "LineOpen successful" << std::endl;
      } else {
        TraceStream(WARNING) << "Connection failed -> Try connect in async mode!" << std::endl;
      }
      return 0;
    }
    if (result != platform::WaitResult::kTimeout) break;
  }
  TraceStream(WARNING)
      << "Timeout->Android Device not responding: Timeout reached -> Try connect in async mode!" << std::endl;
  return 0;
}

void BluetoothConnection::Reconnect() {
  FunctionTrace trace("BluetoothConnection::Reconnect()");
  if (ShutdownRequested()) {
    TraceStream(DEBUG) << "shutdownFlag: set" << std::endl;
    return;
  }
  TraceStream(DEBUG) << "shutdownFlag: not set" << std::endl;
  if (!m_stopEvent.IsValid()) {
    TraceStream(ERROR) << "Error setting hEventStopThread (shutdown): 0x"
                       << Hex{platform::kErrorInvalidHandle} << std::endl;
    return;
  }
  m_stopEvent.Set();
}

void BluetoothConnection::ShutdownConnectionLayer() {
  FunctionTrace trace("BluetoothConnection::ShutdownConnectionLayer()");
  SetShutdownFlag(true);
  if (m_stopEvent.IsValid()) {
    m_stopEvent.Set();
  } else {
    TraceStream(ERROR) << "Error setting hEventStopThread (shutdown): 0x"
                       << Hex{platform::kErrorInvalidHandle} << std::endl;
  }
  TraceStream(INFO) << "Stopping Message Dispatcher" << std::endl;
  WaitForCommThreadEnd();
  TraceStream(INFO) << "Shutdown complete" << std::endl;
}

void BluetoothConnection::SendRawMessage(const std::string& message) {
  FunctionTrace trace("BluetoothConnection::SendRawMessage()");
  TraceStream(DEBUG) << "Message: " << message << std::endl;
  const std::string wire = message + "\r\n";
  std::lock_guard lock(m_portMutex);
  if (!m_port.IsOpen()) {
    TraceStream(ERROR) << "Error: Not connected." << std::endl;
    return;
  }
  std::size_t written = 0;
  const uint32_t result = m_port.Write(wire.data(), wire.size(), &written, kWriteTimeoutMs);
  if (result == platform::kErrorSuccess) {
    SetLastActivity(ConnectionObserver::Now());
    TraceStream(DEBUG) << written << " bytes written" << std::endl;
  } else if (result == platform::kErrorTimeout) {
    TraceStream(WARNING) << "CSerial::Write timed out after " << written << " of " << wire.size() << " bytes"
                         << std::endl;
    RequestReconnect();
    // A dial request marks the link active right after its send, which would
    // hide the lost link from the observer: reopen the port now.
    Reconnect();
  } else {
    TraceStream(ERROR) << "CSerial::Write failed: 0x" << Hex{result} << std::endl;
  }
}

void BluetoothConnection::RequestReconnect() {
  SetLastActivity(ConnectionObserver::Now() - kReconnectBackdateSeconds);
}

void BluetoothConnection::StartBluetoothCommThread() {
  FunctionTrace trace("BluetoothConnection::StartBluetoothCommThread()");
  if (m_commThread.Running()) {
    TraceStream(INFO) << "CommThread already running" << std::endl;
    return;
  }
  m_commThread.Join(std::chrono::milliseconds(0));  // one that ended by itself
  const uint32_t error =
      m_commThread.Start([this](const platform::StopSignal&) { BluetoothCommThreadProc(); });
  if (error == platform::kErrorSuccess) {
    TraceStream(INFO) << "Thread successfully started" << std::endl;
  } else {
    TraceStream(ERROR) << "CreateThread failed, err=" << error << std::endl;
  }
}

void BluetoothConnection::BluetoothCommThreadProc() {
  FunctionTrace trace("BluetoothConnection::BluetoothCommThreadProc()");
  while (!ShutdownRequested()) {
    if (ConnectProvider()) {
      TraceStream(INFO) << (ShutdownRequested() ? "Loop ended for shutdown" : "Loop ended for reconnect")
                        << std::endl;
    } else {
      TraceStream(WARNING) << "Connect failed, sleeping 5 seconds" << std::endl;
      m_stopEvent.WaitFor(static_cast<int>(kRetryPauseMs));
    }
  }
  TraceStream(INFO) << "BluetoothCommThreadProc() ended" << std::endl;
}

uint32_t BluetoothConnection::OpenPort(const std::string& name) {
  std::lock_guard lock(m_portMutex);
  return m_port.Open(name);
}

bool BluetoothConnection::ConnectProvider() {
  FunctionTrace trace("BluetoothConnection::ConnectProvider()");
  if (!m_stopEvent.IsValid()) {
    TraceStream(ERROR) << "Unable to create shutdown event: 0x" << Hex{platform::kErrorTooManyOpenFiles}
                       << std::endl;
    return false;
  }
  // A stop raised before this attempt was meant for the previous one; a line
  // close raises the flag first, so it is not lost here.
  m_stopEvent.Reset();
  if (ShutdownRequested()) return true;

  line()->LoadConfiguration();
  const std::string name =
      "\\\\.\\COM" + std::to_string(line()->getConfiguration().getBluetoothSettings().BTSerialPort);
  TraceStream(INFO) << "Connect using " << name << std::endl;
  uint32_t result = OpenPort(name);
  if (result == platform::kErrorFileNotFound) {
    // The device may have appeared since the map was last brought up to date.
    RefreshSerialDeviceMap();
    result = OpenPort(name);
  }
  if (result != platform::kErrorSuccess) {
    TraceStream(ERROR) << "Unable to open " << name << " Error: 0x" << Hex{result} << std::endl;
    line()->OnLinkFailure(
        {LineFailureCode::kPortUnavailable,
         "COM" + std::to_string(line()->getConfiguration().getBluetoothSettings().BTSerialPort) + ", " +
             platform::ErrorMessageText(result)});
    return false;
  }
  // Nothing of an earlier connection may be glued to what this one brings.
  ResetConnectionState();
  PortCloser closer(*this);
  if (!ConfigurePhoneSerialPort(m_port)) return false;

  TraceStream(INFO) << "Device connected" << std::endl;
  line()->OnLinkFailure({});
  if (!m_deviceConnectedEvent.Set()) {
    TraceStream(ERROR) << "Error setting _waitForDeviceConnectedEvent: 0x"
                       << Hex{platform::kErrorInvalidHandle} << std::endl;
    return false;
  }
  line()->OnConnected();

  TraceStream(INFO) << "Starting message dispatcher" << std::endl;
  for (;;) {
    result = m_port.WaitEvent(&m_stopEvent);
    if (result == platform::kErrorOperationAborted) return true;
    if (result != platform::kErrorSuccess) {
      // Also the end of the link: the device went away under the open port.
      TraceStream(ERROR) << "Unable to wait for a COM-port event: 0x" << Hex{result} << std::endl;
      return false;
    }
    const uint32_t events = m_port.GetEventType();
    TraceSerialPortEvents(m_port, events);
    if (events & platform::kEvRxChar) {
      bool stopped = false;
      if (!ReadReceived(&stopped)) return false;
      if (stopped) return true;
    }
  }
}

bool BluetoothConnection::ReadReceived(bool* stopped) {
  char buffer[kReadChunkSize + 1];
  for (;;) {
    // A phone that never pauses must not keep a line close waiting.
    if (m_stopEvent.IsSet()) {
      *stopped = true;
      return true;
    }
    std::size_t read = 0;
    const uint32_t result = m_port.Read(buffer, kReadChunkSize, &read);
    if (result != platform::kErrorSuccess) {
      TraceStream(ERROR) << "Unable to read from COM-port: 0x" << Hex{result} << std::endl;
      return false;
    }
    if (read == 0) return true;
    buffer[read] = '\0';
    // Every byte read goes on, a NUL among them included.
    HandleMessage(std::string_view(buffer, read));
  }
}

void BluetoothConnection::WaitForCommThreadEnd() {
  if (!m_commThread.Running()) {
    m_commThread.Join(std::chrono::milliseconds(0));
    return;
  }
  TraceStream(INFO) << "Waiting for CommThread end" << std::endl;
  if (m_commThread.Join(platform::Thread::kDefaultStopTimeout)) {
    TraceStream(INFO) << "CommThread ended nicely" << std::endl;
    return;
  }
  // A thread cannot be killed safely here, and this one uses the object:
  // go on waiting. Its waits all end on the stop event, so it does end.
  TraceStream(ERROR) << "CommThread shutdown timeout!!!" << std::endl;
  while (!m_commThread.Join(platform::Thread::kDefaultStopTimeout)) {
    TraceStream(ERROR) << "CommThread shutdown timeout!!!" << std::endl;
  }
  TraceStream(INFO) << "CommThread ended" << std::endl;
}

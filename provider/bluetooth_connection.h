#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/named_event.h"
#include "platform/serial/serial.h"
#include "platform/serial/serial_stop_event.h"
#include "platform/thread.h"
#include "provider/packet_service_layer_base.h"
#include "provider/phone_serial_port.h"

// The phone transport of Bluetooth lines: the phone's serial port profile
// link as a serial port (on Linux a bound RFCOMM channel, /dev/rfcommN),
// found through the serial device map under the line's COM port number
// (BTSerialPort). A comm thread opens and configures the port, hands every
// received chunk to the protocol layer and, after a failure, tries again
// every 5 s until the line closes. Messages are written as the envelope text
// followed by CR LF, each within kWriteTimeoutMs; a write that cannot finish
// in time counts as a lost link and lets the connection observer reconnect.
//
// The comm thread's only blocking points (the port wait, the pause between
// attempts) also wait on the stop event, which Reconnect and
// ShutdownConnectionLayer signal, so neither waits for the phone.
//
// The line must outlive this object; the destructor shuts the link down.
class BluetoothConnection : public PacketServiceLayerBase {
 public:
  // Time line open waits for the port to be opened before it goes on without.
  static constexpr uint32_t kDeviceConnectedWaitMs = 10000;
  // Pause after a failed attempt.
  static constexpr uint32_t kRetryPauseMs = 5000;
  static constexpr int kWriteTimeoutMs = 1000;
  // Largest chunk one read hands to the protocol layer.
  static constexpr std::size_t kReadChunkSize = 100;
  static constexpr uint32_t kEventMask = kPhonePortEventMask;

  // Starts the connection observer; nothing is opened until Connect.
  explicit BluetoothConnection(IPhoneLine* line);
  ~BluetoothConnection() override;

  // Stops the comm thread (which closes the port) and waits for its end.
  void ShutdownConnectionLayer() override;
  // Starts the comm thread and waits up to kDeviceConnectedWaitMs for the
  // port to open. 0 even when it does not: the line opens and the comm
  // thread keeps trying. LINEERR_OPERATIONFAILED only when the
  // device-connected event cannot be made.
  LONG Connect() override;
  // Makes the comm thread close the port and open it again at once; nothing
  // once the line is closing.
  void Reconnect() override;
  // Any thread; dropped while the port is not open.
  void SendRawMessage(const std::string& message) override;

  // Lets the observer reconnect on its next check.
  void RequestReconnect();

  bool CommThreadRunning() const { return m_commThread.Running(); }

 private:
  class PortCloser;

  void StartBluetoothCommThread();
  void BluetoothCommThreadProc();
  // One connection attempt: true when ended through the stop event, false
  // when opening, setting up or using the port failed.
  bool ConnectProvider();
  uint32_t OpenPort(const std::string& name);
  // Hands everything buffered to the protocol layer. False on a read error;
  // *stopped when the stop event came meanwhile.
  bool ReadReceived(bool* stopped);
  void WaitForCommThreadEnd();

  std::mutex m_portMutex;  // opening, closing and writing the port
  platform::CSerial m_port;
  platform::SerialStopEvent m_stopEvent;  // hEventStopThread: ends the comm thread's waits
  platform::Thread m_commThread;
  platform::NamedEvent m_deviceConnectedEvent;
};

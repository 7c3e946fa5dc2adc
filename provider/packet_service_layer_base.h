#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/named_event.h"
#include "provider/aes_encrypter.h"
#include "provider/connection_observer.h"
#include "provider/phone_line.h"
#include "provider/phone_message.h"
#include "provider/phone_message_framer.h"

// The medium-independent half of a phone transport (WiFi, Bluetooth serial
// link): builds, encrypts and sends the phone messages, cuts the received
// stream into messages and acts on them, waits for the phone to acknowledge
// a dial request, and keeps the link alive through a connection observer.
//
// A subclass provides the medium through the four operations below, sets
// IsConnected through SetConnected, calls ResetConnectionState whenever a new
// connection starts, feeds every received chunk to HandleMessage from one
// reader thread, and must call ShutdownConnection in
// its destructor at the latest (the observer calls its Reconnect). Its
// Connect and Reconnect must give up promptly once ShutdownRequested().
// The line must outlive this object.
class PacketServiceLayerBase : private IObservedConnection {
 public:
  // Time the phone has to acknowledge MAKECALL, per attempt (two attempts).
  static constexpr uint32_t kMakeCallAckTimeoutMs = 5000;
  // How long the reader holds back after an acknowledgement until the
  // waiting MakeCall has taken it.
  static constexpr std::chrono::milliseconds kAckHandOverTimeout{1000};

  explicit PacketServiceLayerBase(IPhoneLine* line);
  ~PacketServiceLayerBase() override;
  PacketServiceLayerBase(const PacketServiceLayerBase&) = delete;
  PacketServiceLayerBase& operator=(const PacketServiceLayerBase&) = delete;

  // Mark the link not connected, close the medium, wait for the subclass's
  // threads to end.
  virtual void ShutdownConnectionLayer() = 0;
  // Open the medium and start reading; a TSPI result (0 success).
  virtual LONG Connect() = 0;
  // Shut down and connect again, unless ShutdownRequested().
  void Reconnect() override = 0;
  // Write one serialised message to the medium (only while connected).
  virtual void SendRawMessage(const std::string& message) = 0;

  // Starts the observer thread unless it runs; the last activity is now.
  void StartConnectionObserver();
  // Stops the observer thread and waits for its end.
  void WaitForObserverThreadEnd();
  // Line close: raises the shutdown flag, stops the observer, then
  // ShutdownConnectionLayer. A MakeCall waiting for its acknowledgement ends.
  void ShutdownConnection();

  // Stream framing of one received chunk; one reader thread only.
  void HandleMessage(std::string_view chunk);

  // Seals `json` in an encrypted envelope and sends it under the send lock;
  // dropped ("Error: Not connected.") while not connected.
  void SendEncryptedJSONMessage(const std::string& json);
  void SendKeepAlive() override;
  void RequestCallState() override;
  void LineAnswer();
  // Sends DROPCALL. `dialEndedHere`: the line ends the call it is dialling at
  // once, without waiting for the phone. The phone may have put that call
  // off hook before it read the drop, and its report of it may be on the
  // way: the next line state the phone reports, when it is OFFHOOK_OUTGOING,
  // is that report and is not shown as a call the phone began. The
  // acknowledgement of a later dial and a new connection end that
  // expectation.
  void Drop(bool dialEndedHere = false);

  // Sends MAKECALL and waits up to twice kMakeCallAckTimeoutMs for the
  // phone's acknowledgement. Acknowledged: completes the request with 0,
  // call state DIALING, true. Not acknowledged (or not connected): with the
  // line's CloudFallBack set, *useCloud = true and false (the line then
  // completes the request through the cloud); otherwise the request is
  // completed with LINEERR_OPERATIONFAILED, the call cleaned up, false.
  bool MakeCall(DRV_REQUESTID requestID, const std::string& number, bool* useCloud);

  // Receive side; the reader thread calls them through HandleMessage.
  void ParseMessage(const phone::PhoneMessage& message);
  void HandleEncryptedMessage(std::string_view data, std::string_view iv, std::string_view salt);
  void HandleLineStateOffering(const phone::PhoneMessage& message);
  void HandleLineStateOffhookOutgoing(const phone::PhoneMessage& message);
  void HandleLineStateOffhookIncoming(const phone::PhoneMessage& message);
  void HandleLineStateIdle();
  void HandleWaitForCallAuthorisation();

  bool IsConnected() const override { return m_connected; }
  bool ShutdownRequested() const { return m_shutdownFlag; }
  int64_t GetLastActivity() const override { return m_lastActivity; }
  void SetLastActivity(int64_t seconds) override { m_lastActivity = seconds; }

  // The observer's keep-alive logic, for transports and tests that drive it.
  ConnectionObserver& observer() { return m_observer; }

 protected:
  // Every transport calls this when a new connection to the phone starts
  // (a socket connected, a serial port opened), before its reader feeds the
  // first chunk of it to HandleMessage and while no reader of an earlier
  // connection runs. It forgets what belonged to the previous connection:
  // the partial message and bracket depth of the stream cutter, and an
  // acknowledgement the reader still holds back for a dial request. Without
  // it, bytes left by a connection cut in the middle of a message would be
  // glued to every message of the next one.
  void ResetConnectionState();

  void SetConnected(bool connected) { m_connected = connected; }
  void SetShutdownFlag(bool set) { m_shutdownFlag = set; }
  bool IsConnecting() const { return m_connecting; }
  void SetConnecting(bool connecting) { m_connecting = connecting; }
  IPhoneLine* line() const { return m_line; }

 private:
  bool IsCallPresent() const override;
  void SendPhoneMessage(const phone::PhoneMessage& message);
  void SignalOutgoingOffhookEvent();
  // An envelope of the phone did not open with the line's PIN.
  void ReportUnreadable();
  // MakeCall is done with the acknowledgement event (taken it or given up).
  void EndDialWait();
  // Whether the phone's report of `lineState` is its late report of a dial
  // the line has already ended (see Drop); the report uses up that
  // expectation either way.
  bool IsReportOfDroppedDial(const std::string& lineState);
  // The own phone number the phone reports: stored as InCalledID and
  // OutCallerID when it differs from `current`.
  void StoreDevicePhoneNumber(const std::string& number, const std::string& current);
  // The line's call; created first, tracing `absentText`, when the phone
  // reports a call state while the line holds no call.
  std::shared_ptr<TapiCall> ReportedCall(const char* absentText);
  // The other party's number the phone reports (DESTINATIONADDRESS), made
  // local for the current location with `prefix`; nullopt when not given.
  std::optional<std::string> ReportedRemoteNumber(const phone::PhoneMessage& message,
                                                  const std::string& prefix) const;
  // The own number the phone reports (DEVICEPHONENUMBER), stored through
  // StoreDevicePhoneNumber against `current`; nullptr when not given.
  const std::string* TakeDevicePhoneNumber(const phone::PhoneMessage& message, const std::string& current);

  IPhoneLine* const m_line;
  std::atomic<bool> m_shutdownFlag{false};
  std::atomic<bool> m_connecting{false};  // a connect loop runs (subclass)
  std::atomic<bool> m_connected{false};
  std::atomic<int64_t> m_lastActivity{0};

  std::mutex m_sendMutex;  // one message at a time, key generation to send
  AESEncrypter m_encrypter;
  PhoneMessageFramer m_framer;  // reader thread only
  bool m_unreadable = false;    // reader thread only: the last envelope did not open

  std::mutex m_offhookEventMutex;  // opening vs. signalling the event below; the two flags
  platform::NamedEvent m_waitForOutgoingOffhookEvent;
  bool m_dialWaiting = false;  // MakeCall waits for the event
  // The event was signalled for a waiting MakeCall that has not yet taken it:
  // the reader holds back the phone's next messages until it has.
  bool m_ackPending = false;
  std::condition_variable m_ackTaken;
  // Drop(true) was sent and the phone has reported no line state since.
  std::atomic<bool> m_droppedDialReportDue{false};
  platform::NamedEvent m_shutdownEvent;  // ends a waiting MakeCall at shutdown

  ConnectionObserver m_observer{*this};  // last: stopped before the rest goes
};

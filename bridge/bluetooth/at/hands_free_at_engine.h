#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "bridge/bluetooth/at/at_line_reader.h"
#include "bridge/bluetooth/hands_free_events.h"

// The hands-free unit's side of the AT dialogue with a phone's audio
// gateway, over any byte stream (an RFCOMM socket, a socket pair, a pty).
// Start runs the service-level connection (supported features, indicators,
// event reporting, call hold where both sides support it), then caller
// identification and the operator's name are switched on. Commands go one
// at a time; each waits at most the reply time-out, after which it is
// reported as failed, so a silent phone never holds up the caller. A phone
// answers in order, so the reply to a timed-out command may still come:
// the next command goes once it has come (and was dropped) or one more
// time-out has passed, and so never takes that late reply for its own.
// Indicator changes, RING and +CLIP become IHandsFreeEvents.
//
// Lives on the thread that created it, which must run a Qt event loop;
// every call and callback happens there. The callbacks must not delete the
// engine directly (use deleteLater).
class HandsFreeAtEngine : public QObject {
  Q_OBJECT

 public:
  using ConnectedCallback = std::function<void(int result)>;
  using ClosedCallback = std::function<void()>;

  using CodecCallback = std::function<void(int codec)>;
  using VolumeCallback = std::function<void(bool speaker, int level)>;

  // Features this unit announces: three-way calling, caller identification,
  // remote volume control, codec negotiation.
  static constexpr uint32_t kUnitFeatures = 0x02 | 0x04 | 0x10 | 0x80;
  // The same in the service record's numbering, where bit 5 says wideband
  // speech and codec negotiation has no bit.
  static constexpr uint16_t kUnitRecordFeatures = 0x02 | 0x04 | 0x10 | 0x20;
  static constexpr uint32_t kGatewayCodecNegotiation = 0x200;
  static constexpr uint32_t kGatewayRemoteVolume = 0x20;
  static constexpr int kCodecCvsd = 1;
  static constexpr int kCodecMsbc = 2;
  static constexpr std::size_t kMaxQueuedCommands = 16;
  static constexpr std::chrono::milliseconds kDefaultReplyTimeout{5000};

  // Takes ownership of `fd` (made non-blocking). `events` must outlive the engine.
  HandsFreeAtEngine(int fd, IHandsFreeEvents* events, QObject* parent = nullptr);
  ~HandsFreeAtEngine() override;
  HandsFreeAtEngine(const HandsFreeAtEngine&) = delete;
  HandsFreeAtEngine& operator=(const HandsFreeAtEngine&) = delete;

  void SetReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
  // Before Start: whether wideband speech (mSBC) is offered besides CVSD;
  // it is not when the adapter cannot carry transparent data.
  void SetWideband(bool offer) { m_wideband = offer; }
  // The codec the phone selected and confirmed (kCodecCvsd until then), and
  // the volumes it sets (0-15); called on the engine's thread.
  void SetAudioCallbacks(CodecCallback onCodec, VolumeCallback onVolume) {
    m_onCodec = std::move(onCodec);
    m_onVolume = std::move(onVolume);
  }
  int Codec() const { return m_codec; }
  // Sends the speaker's (AT+VGS) or microphone's (AT+VGM) volume when the
  // phone announced remote volume control; kErrorRefused otherwise.
  int SendVolume(bool speaker, int level);

  // Begins the service-level connection. `onConnected` gets 0 once it
  // stands or the reason it failed (then the stream is closed); `onClosed`
  // is called once when the stream ends after that.
  void Start(ConnectedCallback onConnected, ClosedCallback onClosed);
  bool IsConnected() const { return m_connected; }
  uint32_t GatewayFeatures() const { return m_gatewayFeatures; }

  // 0 when queued; kErrorNotConnected before the service-level connection,
  // kErrorQueueFull when too many commands wait, kErrorInvalidArgument for a
  // number with characters a dial string cannot carry.
  int Dial(const std::string& number);
  int Answer();
  int HangUp();
  int RequestManufacturer();
  int RequestModel();

  // Closes the stream without calling back.
  void Close();

  // Takes bytes the gateway sent, as the engine's reader does with every
  // read from the stream: complete lines are acted on at once.
  void Received(std::string_view bytes);

 private:
  enum class Kind {
    kFeatures, kAvailableCodecs, kIndicatorNames, kIndicatorValues, kEventReporting, kCallHold,  // service level
    kCallerIdOn, kOperatorFormat, kOperatorRead,                               // set-up after it
    kDial, kAnswer, kHangUp, kManufacturer, kModel,                            // the user's
    kSelectCodec, kVolume,                                                     // the audio's
  };
  enum class CallState { kStandby, kRinging, kOutgoing, kOngoing };
  struct Command {
    Kind kind;
    std::string text;
  };

  int Queue(Kind kind, std::string text);
  void SendNext();
  void Write(const std::string& bytes);
  void OnReadable();
  void OnWritable();
  void OnLine(const std::string& line);
  void Finish(int result);
  void OnReplyTimer();
  void EndDraining();
  void FinishServiceLevel(const Command& command, int result);
  void FinishUserCommand(const Command& command, int result);
  void OnIndicator(const std::string& name, int value);
  void UpdateCallState();
  int Indicator(const std::string& name) const;
  void Fail(int result);
  void Lost();

  int m_fd;
  IHandsFreeEvents* m_events;
  QSocketNotifier m_readNotifier;
  QSocketNotifier m_writeNotifier;
  QTimer m_replyTimer;
  std::chrono::milliseconds m_replyTimeout = kDefaultReplyTimeout;
  ConnectedCallback m_onConnected;
  ClosedCallback m_onClosed;
  AtLineReader m_reader;
  std::string m_outgoing;                // bytes the stream has not taken yet
  std::deque<Command> m_queue;           // the front one is in flight when m_waiting
  bool m_waiting = false;
  bool m_draining = false;               // the reply of a timed-out command may still come
  bool m_connected = false;              // service-level connection stands
  uint32_t m_gatewayFeatures = 0;
  std::vector<std::string> m_indicatorNames;  // by index - 1
  std::map<std::string, int> m_indicators;    // current values by name
  std::string m_infoText;                // lines of a manufacturer/model answer
  CallState m_callState = CallState::kStandby;
  bool m_ringSignalled = false;          // RING seen before any call indicator said so
  std::string m_lastNumber;              // caller identification already reported
  std::string m_lastName;
  bool m_wideband = true;
  int m_codec = kCodecCvsd;              // the codec in force
  CodecCallback m_onCodec;
  VolumeCallback m_onVolume;
};

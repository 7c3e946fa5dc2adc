/*
 * Runs the hands-free side of the AT dialogue over a nonblocking descriptor watched by Qt
 * notifiers. Commands wait in a FIFO with at most one in flight: SendNext writes the head, OnLine
 * handles each received line, and OK, ERROR or the reply timer calls Finish, which pops the head
 * and routes its outcome. Start queues BRSF, and each service-level step queues the next one on
 * success. After the last step, m_connected admits user commands and indicators drive call-state
 * events. After a timeout, the engine drains the late reply before it sends again, and Close, Fail
 * or Lost end everything.
 */
#include "bridge/bluetooth/at/hands_free_at_engine.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge/bluetooth/at/at_responses.h"
#include "bridge/bluetooth/bluetooth_errors.h"

namespace {

// Feature bits: bit 0 of the gateway's +BRSF value and bit 1 of this unit's.
constexpr uint32_t kGatewayThreeWayCalling = 0x01;
constexpr uint32_t kUnitThreeWayCalling = 0x02;
// Call hold is asked about only when both sides do three-way calling.
constexpr bool kUnitDoesThreeWayCalling = (HandsFreeAtEngine::kUnitFeatures & kUnitThreeWayCalling) != 0;

// Digits and the few signs a dial string may carry; anything else (a line
// break above all) could end the command and start another.
bool IsDialString(const std::string& number) {
  // An empty string is rejected. ';' and CR are not allowed because Dial appends ';' itself;
  // "+4930*31#" passes, and "123\rATA" does not.
  if (number.empty()) return false;
  for (char c : number) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == 'P' || c == 'p' || c == 'W' ||
          c == 'w' || c == ',')) {
      return false;
    }
  }
  return true;
}

// The command's name for a failure report: "ATD", "AT+CHUP".
QString CommandName(const std::string& text) {
  // Dial commands report "ATD" without the number. Others are cut at '=' or '?': "AT+BCS=2"
  // becomes "AT+BCS", while "AT+CHUP" has neither and stays whole.
  if (text.rfind("ATD", 0) == 0) return QStringLiteral("ATD");
  const size_t end = text.find_first_of("=?");
  return QString::fromStdString(text.substr(0, end));
}

// The codec list this unit sends: "1,2", or "1" without wideband.
std::string CodecList(bool wideband) { return wideband ? "1,2" : "1"; }

}  // namespace

// The engine owns fd and closes it in Close. Nonblocking I/O keeps reads and writes from stalling
// the Qt loop. The write notifier starts disabled and is enabled only while output is pending,
// since a writable socket would fire it constantly.
HandsFreeAtEngine::HandsFreeAtEngine(int fd, IHandsFreeEvents* events, QObject* parent)
    : QObject(parent),
      m_fd(fd),
      m_events(events),
      m_readNotifier(fd, QSocketNotifier::Read),
      m_writeNotifier(fd, QSocketNotifier::Write) {
  fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  m_writeNotifier.setEnabled(false);
  m_replyTimer.setSingleShot(true);
  connect(&m_readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  connect(&m_writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
  connect(&m_replyTimer, &QTimer::timeout, this, [this] { OnReplyTimer(); });
}

HandsFreeAtEngine::~HandsFreeAtEngine() { Close(); }

// The callbacks are stored before the first command, because queuing it can already end in Lost,
// which calls m_onConnected. kFeatures counts as service level, so Queue accepts it before the
// connection is up.
void HandsFreeAtEngine::Start(ConnectedCallback onConnected, ClosedCallback onClosed) {
  m_onConnected = std::move(onConnected);
  m_onClosed = std::move(onClosed);
  Queue(Kind::kFeatures, "AT+BRSF=" + std::to_string(kUnitFeatures));
}

int HandsFreeAtEngine::Dial(const std::string& number) {
  // The number is checked before the connection state, so a bad number reports invalid argument
  // even while disconnected.
  if (!IsDialString(number)) return bluetooth::kErrorInvalidArgument;
  return Queue(Kind::kDial, "ATD" + number + ";");
}

int HandsFreeAtEngine::SendVolume(bool speaker, int level) {
  if (!m_connected) return bluetooth::kErrorNotConnected;
  if ((m_gatewayFeatures & kGatewayRemoteVolume) == 0) return bluetooth::kErrorRefused;  // the phone takes no volume
  if (level < 0 || level > 15) return bluetooth::kErrorInvalidArgument;
  return Queue(Kind::kVolume, std::string(speaker ? "AT+VGS=" : "AT+VGM=") + std::to_string(level));
}

int HandsFreeAtEngine::Answer() { return Queue(Kind::kAnswer, "ATA"); }
int HandsFreeAtEngine::HangUp() { return Queue(Kind::kHangUp, "AT+CHUP"); }
int HandsFreeAtEngine::RequestManufacturer() { return Queue(Kind::kManufacturer, "AT+CGMI"); }
int HandsFreeAtEngine::RequestModel() { return Queue(Kind::kModel, "AT+CGMM"); }

// m_fd guards against running twice. Queued commands are dropped without reporting their outcomes;
// callers such as Fail and Lost report the end themselves.
void HandsFreeAtEngine::Close() {
  if (m_fd < 0) return;
  m_readNotifier.setEnabled(false);
  m_writeNotifier.setEnabled(false);
  m_replyTimer.stop();
  ::close(m_fd);
  m_fd = -1;
  m_queue.clear();
  m_waiting = false;
  m_draining = false;
  m_connected = false;
}

int HandsFreeAtEngine::Queue(Kind kind, std::string text) {
  // Relies on the order of Kind: every kind up to kCallHold belongs to setup and may be sent
  // before m_connected. kSuccess means only that the command was queued; its result comes later
  // through Finish.
  const bool serviceLevel = kind <= Kind::kCallHold;
  if (m_fd < 0 || (!serviceLevel && !m_connected)) return bluetooth::kErrorNotConnected;
  if (m_queue.size() >= kMaxQueuedCommands) return bluetooth::kErrorQueueFull;
  m_queue.push_back({kind, std::move(text)});
  SendNext();
  return bluetooth::kSuccess;
}

void HandsFreeAtEngine::SendNext() {
  // Sends only when no reply is awaited and no late reply is being drained. m_infoText is reset
  // because information lines for each command collect into it.
  if (m_waiting || m_draining || m_queue.empty() || m_fd < 0) return;
  m_waiting = true;
  m_infoText.clear();
  m_replyTimer.start(m_replyTimeout);
  Write(m_queue.front().text + "\r");
}

void HandsFreeAtEngine::Write(const std::string& bytes) {
  m_outgoing += bytes;
  OnWritable();
}

// MSG_NOSIGNAL turns a vanished peer into an error. A descriptor that is not a socket falls back
// to write. EINTR retries, EAGAIN waits for the notifier, and a zero or any other error ends the
// link. Partial writes remove only the bytes that went out.
void HandsFreeAtEngine::OnWritable() {
  while (!m_outgoing.empty() && m_fd >= 0) {
    // A socket whose peer is gone must fail the write, not raise SIGPIPE.
    ssize_t written = ::send(m_fd, m_outgoing.data(), m_outgoing.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) written = ::write(m_fd, m_outgoing.data(), m_outgoing.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (written <= 0) {
      Lost();
      return;
    }
    m_outgoing.erase(0, static_cast<size_t>(written));
  }
  if (m_fd >= 0) m_writeNotifier.setEnabled(!m_outgoing.empty());
}

// One read for each notification; the notifier fires again while more data waits. A read of zero
// means the peer closed.
void HandsFreeAtEngine::OnReadable() {
  char buffer[1024];
  const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    Lost();
    return;
  }
  Received(std::string_view(buffer, static_cast<size_t>(got)));
}

void HandsFreeAtEngine::Received(std::string_view bytes) {
  m_reader.Feed(bytes, [this](const std::string& line) {
    // The check repeats for each line because handling one line can close the engine. The rest of
    // the same chunk is then ignored.
    if (m_fd >= 0) OnLine(line);
  });
}

void HandsFreeAtEngine::OnLine(const std::string& line) {
  // Final results come first, and during draining the first OK or ERROR belongs to the command
  // that timed out. RING, +CIEV, +BCS, +VGS/+VGM and +CLIP are unsolicited and handled whether or
  // not a command waits. Any other line counts as information for the head command.
  const bool refused = line == "ERROR" || line.rfind("+CME ERROR", 0) == 0;
  if ((line == "OK" || refused) && m_draining) return EndDraining();  // the late reply of a timed-out command
  if (line == "OK") return Finish(bluetooth::kSuccess);
  if (refused) return Finish(bluetooth::kErrorRefused);
  if (line == "RING") {
    m_ringSignalled = true;
    return UpdateCallState();
  }
  if (const auto event = at::ReadIndicatorEvent(line)) {
    // ReadIndicatorEvent ensures index >= 1, and indices beyond the known names are dropped. With
    // names {"service","call"}, "+CIEV: 2,1" sets call to 1.
    if (static_cast<size_t>(event->index) <= m_indicatorNames.size()) {
      OnIndicator(m_indicatorNames[static_cast<size_t>(event->index) - 1], event->value);
    }
    return;
  }
  if (const auto codec = at::ReadNumber(line, "+BCS", 255)) {
    // The phone picks the codec; one we do not have makes us repeat our list.
    if (m_connected && (*codec == kCodecCvsd || (*codec == kCodecMsbc && m_wideband))) {
      Queue(Kind::kSelectCodec, "AT+BCS=" + std::to_string(*codec));
    } else if (m_connected) {
      Queue(Kind::kAvailableCodecs, "AT+BAC=" + CodecList(m_wideband));
    }
    return;
  }
  for (const char* prefix : {"+VGS", "+VGM"}) {
    if (const auto level = at::ReadNumber(line, prefix, 15)) {
      // prefix[3] is 'S' for +VGS, the speaker, and 'M' for +VGM.
      if (m_connected && m_onVolume) m_onVolume(prefix[3] == 'S', *level);
      return;
    }
  }
  if (const auto id = at::ReadCallerId(line)) {
    // Phones repeat +CLIP with every RING, so only a change is reported. Standby clears the stored
    // number and name, so the next call is reported again.
    if (m_connected && (id->number != m_lastNumber || id->name != m_lastName)) {
      m_lastNumber = id->number;
      m_lastName = id->name;
      m_events->OnCLIP(QString::fromStdString(id->number), QString::fromStdString(id->name));
    }
    return;
  }
  if (!m_waiting) return;  // nothing asked for it
  // While m_waiting is set the queue is never empty: it is set only for a nonempty queue, and
  // Finish and Close clear it.
  const Kind kind = m_queue.front().kind;
  if (kind == Kind::kFeatures) {
    if (const auto features = at::ReadBrsf(line)) m_gatewayFeatures = *features;
  } else if (kind == Kind::kIndicatorNames) {
    if (const auto names = at::ReadIndicatorNames(line)) m_indicatorNames = *names;
  } else if (kind == Kind::kIndicatorValues) {
    if (const auto values = at::ReadIndicatorValues(line)) {
      for (size_t i = 0; i < values->size() && i < m_indicatorNames.size(); ++i) {
        m_indicators[m_indicatorNames[i]] = (*values)[i];
      }
    }
  } else if (kind == Kind::kOperatorRead) {
    if (const auto name = at::ReadOperator(line)) m_infoText = *name;
  } else if (kind == Kind::kManufacturer || kind == Kind::kModel) {
    // Strips "+CGMI: " or "+CGMM: " (seven bytes each) and joins several lines with one space,
    // taking at most 512 bytes from each line.
    std::string text = line;
    for (const char* prefix : {"+CGMI: ", "+CGMM: "}) {
      if (text.rfind(prefix, 0) == 0) text.erase(0, 7);
    }
    if (!m_infoText.empty()) m_infoText += ' ';
    m_infoText += text.substr(0, AtLineReader::kMaxLineBytes);
  }
}

void HandsFreeAtEngine::OnReplyTimer() {
  // The timer serves two purposes: it ends a wait for a reply, and it bounds the wait for a late
  // reply after a timeout.
  if (m_draining) return EndDraining();  // the phone dropped the timed-out command
  Finish(bluetooth::kErrorTimeout);
}

void HandsFreeAtEngine::EndDraining() {
  m_replyTimer.stop();
  m_draining = false;
  SendNext();
}

void HandsFreeAtEngine::Finish(int result) {
  if (!m_waiting) return;  // an OK nobody waits for
  m_replyTimer.stop();
  // A copy is taken because the handlers below may queue more commands.
  const Command command = m_queue.front();
  m_queue.pop_front();
  m_waiting = false;
  if (result == bluetooth::kErrorTimeout) {
    // Set before the command's outcome is handled, which may queue more.
    m_draining = true;
    // Restarted here so a phone that never answers the timed-out command blocks the queue for at
    // most one more timeout.
    m_replyTimer.start(m_replyTimeout);
  }
  if (command.kind <= Kind::kCallHold) {
    FinishServiceLevel(command, result);
  } else {
    FinishUserCommand(command, result);
  }
  SendNext();
}

void HandsFreeAtEngine::FinishServiceLevel(const Command& command, int result) {
  // Any failure or timeout during setup ends the whole connection. Each success queues the next
  // step: BAC only if the gateway negotiates codecs, then the indicator names, values, CMER, and
  // CHLD only when both sides do three-way calling.
  if (result != bluetooth::kSuccess) return Fail(result);
  switch (command.kind) {
    case Kind::kFeatures:
      if ((m_gatewayFeatures & kGatewayCodecNegotiation) != 0) {
        Queue(Kind::kAvailableCodecs, "AT+BAC=" + CodecList(m_wideband));
        return;
      }
      Queue(Kind::kIndicatorNames, "AT+CIND=?");
      return;
    case Kind::kAvailableCodecs:
      Queue(Kind::kIndicatorNames, "AT+CIND=?");
      return;
    case Kind::kIndicatorNames:
      // With no names, no +CIEV index could be mapped, so the setup fails.
      if (m_indicatorNames.empty()) return Fail(bluetooth::kErrorRefused);
      Queue(Kind::kIndicatorValues, "AT+CIND?");
      return;
    case Kind::kIndicatorValues:
      Queue(Kind::kEventReporting, "AT+CMER=3,0,0,1");
      return;
    case Kind::kEventReporting:
      if ((m_gatewayFeatures & kGatewayThreeWayCalling) != 0 && kUnitDoesThreeWayCalling) {
        Queue(Kind::kCallHold, "AT+CHLD=?");
        return;
      }
      break;
    default:
      break;
  }
  // Set before queuing because these kinds come after kCallHold, and Queue refuses them until
  // connected. m_onConnected may close the engine, which the check after it guards. Only then are
  // battery, service and call state first reported.
  m_connected = true;
  Queue(Kind::kCallerIdOn, "AT+CLIP=1");
  Queue(Kind::kOperatorFormat, "AT+COPS=3,0");
  Queue(Kind::kOperatorRead, "AT+COPS?");
  if (m_onConnected) m_onConnected(bluetooth::kSuccess);
  if (m_fd < 0) return;
  if (m_indicators.count("battchg")) m_events->OnBattery(m_indicators["battchg"]);
  if (m_indicators.count("service")) {
    m_indicators["service"] ? m_events->OnNetworkAvailable() : m_events->OnNetworkUnavailable();
  }
  UpdateCallState();
}

// Caller id and operator format results are ignored. The operator is reported only on success with
// text. A codec's id is the last digit of its command: "AT+BCS=2" gives 2. Manufacturer and model
// always report, with text only for a result of zero. Dial, answer and hang-up report only
// failures, under their short names.
void HandsFreeAtEngine::FinishUserCommand(const Command& command, int result) {
  switch (command.kind) {
    case Kind::kCallerIdOn:
    case Kind::kOperatorFormat:
      return;  // a phone without them still works
    case Kind::kOperatorRead:
      if (result == bluetooth::kSuccess && !m_infoText.empty()) m_events->OnOperator(QString::fromStdString(m_infoText));
      return;
    case Kind::kSelectCodec:
      if (result == bluetooth::kSuccess) {
        m_codec = command.text.back() - '0';
        if (m_onCodec) m_onCodec(m_codec);
      }
      return;
    case Kind::kAvailableCodecs:
    case Kind::kVolume:
      return;  // the phone keeps its codec or volume
    case Kind::kManufacturer:
      return m_events->OnManufacturer(result, result ? QString() : QString::fromStdString(m_infoText));
    case Kind::kModel:
      return m_events->OnModel(result, result ? QString() : QString::fromStdString(m_infoText));
    default:
      if (result != bluetooth::kSuccess) m_events->OnCommandFailed(CommandName(command.text), result);
  }
}

void HandsFreeAtEngine::OnIndicator(const std::string& name, int value) {
  // Stored even before the connection is up, so the first state reported after setup includes
  // events seen during it.
  m_indicators[name] = value;
  if (!m_connected) return;
  if (name == "call" || name == "callsetup" || name == "call_setup") {
    // A callsetup of 1 (incoming) keeps the RING flag; any call value and any other setup value
    // clear it. Both spellings of the setup indicator are accepted.
    if (!(name != "call" && value == 1)) m_ringSignalled = false;
    UpdateCallState();
  } else if (name == "service") {
    if (value) {
      m_events->OnNetworkAvailable();
      // Network service returning may mean a new operator, so the name is read again.
      Queue(Kind::kOperatorRead, "AT+COPS?");
    } else {
      m_events->OnNetworkUnavailable();
    }
  } else if (name == "battchg") {
    m_events->OnBattery(value);
  } else if (name == "roam") {
    m_events->OnRoaming(value != 0);
  }
}

int HandsFreeAtEngine::Indicator(const std::string& name) const {
  const auto found = m_indicators.find(name);
  // Unknown indicators read as 0.
  return found == m_indicators.end() ? 0 : found->second;
}

void HandsFreeAtEngine::UpdateCallState() {
  if (!m_connected) return;
  // An active call outranks any setup: call 1 with callsetup 1, a waiting call, counts as ongoing.
  // Setup 1 or a RING means ringing, and 2 or 3 means outgoing. Only a change of state raises an
  // event.
  const int setup = std::max(Indicator("callsetup"), Indicator("call_setup"));
  CallState state = CallState::kStandby;
  if (Indicator("call") == 1) {
    state = CallState::kOngoing;
  } else if (setup == 1 || m_ringSignalled) {
    state = CallState::kRinging;
  } else if (setup == 2 || setup == 3) {
    state = CallState::kOutgoing;
  }
  if (state == m_callState) return;
  m_callState = state;
  switch (state) {
    case CallState::kStandby:
      m_lastNumber.clear();
      m_lastName.clear();
      return m_events->OnStandBy();
    case CallState::kRinging: return m_events->OnRinging();
    case CallState::kOutgoing: return m_events->OnOutgoingCall();
    case CallState::kOngoing: return m_events->OnOngoingCall();
  }
}

void HandsFreeAtEngine::Fail(int result) {
  // For setup failures: the engine closes first, then m_onConnected receives the error.
  Close();
  if (m_onConnected) m_onConnected(result);
}

void HandsFreeAtEngine::Lost() {
  // Captured before Close clears it. A link lost before setup finished reports not reachable
  // through m_onConnected; after setup, it calls m_onClosed.
  const bool wasConnected = m_connected;
  Close();
  if (!wasConnected) {
    if (m_onConnected) m_onConnected(bluetooth::kErrorNotReachable);
  } else if (m_onClosed) {
    m_onClosed();
  }
}

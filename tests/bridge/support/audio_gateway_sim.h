#pragma once

#include <chrono>
#include <set>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QSocketNotifier>

// The phone's audio-gateway side of the hands-free AT dialogue, written from
// the wire format alone: it reads CR-terminated commands from its end of a
// stream and answers as a phone does (features, the indicators call,
// callsetup, service, signal, roam, battchg, callheld, operator, dialling,
// answering, hanging up). Tests make the phone act (ring, send a line) and
// can make it refuse commands or fall silent. Runs on the Qt event loop of
// the thread that created it.
class AudioGatewaySim : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCallIndex = 1;
  static constexpr int kCallSetupIndex = 2;
  static constexpr int kServiceIndex = 3;
  static constexpr int kRoamIndex = 5;
  static constexpr int kBatteryIndex = 6;

  // Serves `fd` (taken over). `features` is the gateway's +BRSF answer.
  explicit AudioGatewaySim(int fd, unsigned features = 0x1);
  ~AudioGatewaySim() override;

  // Commands answered with ERROR ("ATD", "AT+CGMI": prefixes).
  void Refuse(const std::string& prefix) { m_refused.insert(prefix); }
  // No answer to anything any more (the phone hangs).
  void SetSilent(bool silent) { m_silent = silent; }
  // A slow phone: from now on everything it would send waits, in order,
  // until SendHeld sends it all and the phone answers at once again.
  void HoldAnswers() { m_holding = true; }
  void SendHeld();

  // An incoming call: callsetup 1, RING and +CLIP with number and name.
  void Ring(const std::string& number, const std::string& name);
  // The far end answers an outgoing call, or hangs up any call.
  void RemoteAnswers();
  void RemoteHangsUp();
  void Indicator(int index, int value);
  void SendLine(const std::string& line);
  // Closes the phone's end.
  void Close();

  // Pumps the event loop until a command starting with `prefix` has come
  // (counting those seen before); false after `timeout`.
  bool WaitForCommand(const std::string& prefix, std::chrono::milliseconds timeout);
  const std::vector<std::string>& commands() const { return m_commands; }

 private:
  void OnReadable();
  void Write(const std::string& bytes);
  void Answer(const std::string& command);
  bool Refused(const std::string& command) const;

  int m_fd;
  QSocketNotifier m_notifier;
  std::string m_pending;
  std::vector<std::string> m_commands;
  std::set<std::string> m_refused;
  unsigned m_features;
  bool m_silent = false;
  bool m_holding = false;
  std::string m_held;  // what a slow phone has not sent yet
  bool m_ringing = false;
};

// Pumps the Qt event loop until `done` holds or `timeout` passes.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

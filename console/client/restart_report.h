#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

// Tells which configuration received from the service reports that a
// telephony restart this console asked for has been carried out.
//
// The service takes one connection's messages in order. A configuration it
// is sent comes straight back to every client as soon as it is read (its
// echo); requests are carried out one after the other on its event thread.
// So every configuration the console sent before a request has been echoed
// before that request's answer, and the answer to the first configuration
// request sent after a restart request comes after the restart. An echo is
// the sent text as it was; everything else is an answer (or the doing of
// another console). Works as well with a service that does not echo.
//
// Used under its owner's lock; one per connection (Reset on a new one).
class CRestartReport {
 public:
  // Everything expected of the service so far is forgotten.
  void Reset();

  // The console sent a configuration with this text.
  void OnConfigurationSent(std::string_view text);
  // The console asked for a restart of the telephony layer.
  void OnRestartRequested();
  // The console asked for the configuration.
  void OnConfigurationRequested();

  // A configuration with this text came in: true when it answers the first
  // configuration request sent after a restart request, i.e. the restart
  // has been carried out.
  bool OnConfigurationReceived(std::string_view text);

  // Echoes and answers awaited at most. More are awaited only from a
  // service that does not echo or does not answer; the oldest is given up.
  static constexpr std::size_t kMaxExpected = 32;

 private:
  struct Expected {
    bool isAnswer;            // an answer to a request, else an echo
    bool reportsRestart;      // an answer that comes after a restart
    std::size_t textHash;     // an echo's text, as hash and size
    std::size_t textSize;
  };

  void Push(Expected expected);

  std::deque<Expected> m_expected;  // in the order the console sent
  bool m_restartRequested = false;  // and no configuration request since
};

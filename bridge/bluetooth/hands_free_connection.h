#pragma once

#include <chrono>
#include <memory>

#include <QObject>
#include <QPointer>

#include "bridge/bluetooth/at/hands_free_at_engine.h"
#include "bridge/bluetooth/bluetooth_backend.h"

// One hands-free connection to a phone as every backend keeps it: the
// client state, the AT engine on the stream the backend obtained, and the
// hands-free commands. Backends differ only in how they get the stream.
// Lives on the window thread with its owner; events go to the events
// object given, which must outlive it (or be reset to null first).
class HandsFreeConnection {
 public:
  HandsFreeConnection() = default;
  ~HandsFreeConnection();
  HandsFreeConnection(const HandsFreeConnection&) = delete;
  HandsFreeConnection& operator=(const HandsFreeConnection&) = delete;

  void SetEvents(IBluetoothEvents* events) { m_events = events; }
  void SetReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
  ClientState State() const { return m_state; }
  void SetConnecting() { m_state = ClientState::kConnecting; }

  // Runs the AT dialogue on `fd` (taken over); OnConnect follows with the
  // service-level result, OnDisconnect when the stream ends later.
  void Begin(int fd);
  // Connecting failed before a stream existed: OnConnect(result).
  void Fail(int result);
  // Ends the connection; OnDisconnect(reason) when one stood or was being made.
  void End(int reason);

  int CallNumber(const QString& number);
  int AnswerCall();
  int CancelCall();
  int RequestManufacturer();
  int RequestModel();

 private:
  void DropEngine();

  IBluetoothEvents* m_events = nullptr;
  ClientState m_state = ClientState::kDisconnected;
  QPointer<HandsFreeAtEngine> m_engine;  // deleted later: it may be calling us
  std::chrono::milliseconds m_replyTimeout = HandsFreeAtEngine::kDefaultReplyTimeout;
};

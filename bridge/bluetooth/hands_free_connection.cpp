#include "bridge/bluetooth/hands_free_connection.h"

#include <unistd.h>

#include "bridge/bluetooth/bluetooth_errors.h"

HandsFreeConnection::~HandsFreeConnection() { delete m_engine.data(); }

void HandsFreeConnection::Begin(int fd) {
  DropEngine();
  m_state = ClientState::kConnecting;
  if (m_events == nullptr) {
    ::close(fd);
    return;
  }
  m_engine = new HandsFreeAtEngine(fd, m_events);
  m_engine->SetReplyTimeout(m_replyTimeout);
  m_engine->Start(
      [this](int result) {
        if (result != bluetooth::kSuccess) return Fail(result);
        m_state = ClientState::kConnected;
        if (m_events) m_events->OnConnect(bluetooth::kSuccess);
      },
      [this] { End(bluetooth::kErrorNotReachable); });
}

void HandsFreeConnection::Fail(int result) {
  DropEngine();
  m_state = ClientState::kDisconnected;
  if (m_events) m_events->OnConnect(result);
}

void HandsFreeConnection::End(int reason) {
  const bool wasUp = m_state != ClientState::kDisconnected;
  DropEngine();
  m_state = ClientState::kDisconnected;
  if (wasUp && m_events) m_events->OnDisconnect(reason);
}

void HandsFreeConnection::DropEngine() {
  if (m_engine) {
    m_engine->Close();
    m_engine->deleteLater();
  }
  m_engine = nullptr;
}

int HandsFreeConnection::CallNumber(const QString& number) {
  return m_engine ? m_engine->Dial(number.toStdString()) : bluetooth::kErrorNotConnected;
}
int HandsFreeConnection::AnswerCall() { return m_engine ? m_engine->Answer() : bluetooth::kErrorNotConnected; }
int HandsFreeConnection::CancelCall() { return m_engine ? m_engine->HangUp() : bluetooth::kErrorNotConnected; }
int HandsFreeConnection::RequestManufacturer() {
  return m_engine ? m_engine->RequestManufacturer() : bluetooth::kErrorNotConnected;
}
int HandsFreeConnection::RequestModel() {
  return m_engine ? m_engine->RequestModel() : bluetooth::kErrorNotConnected;
}

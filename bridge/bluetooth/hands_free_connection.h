#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

#include "bridge/bluetooth/at/hands_free_at_engine.h"
#include "bridge/bluetooth/bluetooth_backend.h"
#include "bridge/bluetooth/sco/sco_audio_link.h"

// One hands-free connection to a phone as every backend keeps it: the
// client state, the AT engine on the stream the backend obtained, the
// hands-free commands and, given audio sockets, the audio link: it is open
// while the connection stands and closes with a hang-up or the connection's
// end. Backends differ only in how they get the stream.
// Lives on the window thread with its owner; events go to the events
// object given, which must outlive it (or be reset to null first).
class HandsFreeConnection {
 public:
  // `audioSockets` (may be null: no audio link) must outlive the connection.
  explicit HandsFreeConnection(IScoSocketFactory* audioSockets = nullptr);
  ~HandsFreeConnection();
  HandsFreeConnection(const HandsFreeConnection&) = delete;
  HandsFreeConnection& operator=(const HandsFreeConnection&) = delete;

  void SetEvents(IBluetoothEvents* events);
  // The adapter (empty: any) and the phone the audio link runs between;
  // taken when the next connection stands.
  void SetAudioEnds(const QString& local, const QString& remote);
  void SetReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
  // Carries the audio links' sound to the desktop's sound server (without
  // audio sockets nothing).
  void EnableSound(const SoundDevices& devices, const std::string& streamName);
  // The audio link, null without audio sockets.
  const ScoAudioLink* Audio() const { return m_audio.get(); }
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
  // kErrorAudioUnavailable without audio sockets, else as ScoAudioLink.
  int ConnectAudio();
  int DisconnectAudio();
  bool AudioConnected() const { return m_audio && m_audio->IsConnected(); }

 private:
  void DropEngine();
  int AudioCommand(const std::function<int()>& command);

  IBluetoothEvents* m_events = nullptr;
  ClientState m_state = ClientState::kDisconnected;
  QPointer<HandsFreeAtEngine> m_engine;  // deleted later: it may be calling us
  std::chrono::milliseconds m_replyTimeout = HandsFreeAtEngine::kDefaultReplyTimeout;
  IScoSocketFactory* m_audioSockets;
  std::unique_ptr<ScoAudioLink> m_audio;  // null without audio sockets
  QString m_audioLocal;
  QString m_audioRemote;
};

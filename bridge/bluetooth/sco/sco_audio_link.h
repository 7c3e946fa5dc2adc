#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>

#include "bridge/bluetooth/hands_free_events.h"
#include "bridge/bluetooth/sco/sco_socket_factory.h"

// The synchronous audio link of one hands-free connection: while open it
// takes the audio link the phone opens (from that phone only, one at a
// time), and Connect opens one towards the phone. Either way OnAudioConnect
// reports it standing and OnAudioDisconnect its end, whoever ended it. A
// connect that does not come about is reported as OnCommandFailed("Audio",
// kErrorAudioUnavailable). The sound itself is read and dropped: carrying
// it to the desktop's sound server is not the bridge's work.
//
// Lives on the thread that created it, which must run a Qt event loop.
// `sockets` and the events object must outlive it.
class ScoAudioLink : public QObject {
 public:
  explicit ScoAudioLink(IScoSocketFactory* sockets);
  ~ScoAudioLink() override;
  ScoAudioLink(const ScoAudioLink&) = delete;
  ScoAudioLink& operator=(const ScoAudioLink&) = delete;

  void SetEvents(IHandsFreeEvents* events) { m_events = events; }

  // Begins taking the links `remote` opens to adapter `local` (empty: any).
  // Returns 0, or the reason the phone's links cannot be taken; Connect may
  // still be tried.
  int Open(const QString& local, const QString& remote);
  // Ends the audio and stops taking links.
  void Close();
  bool IsOpen() const { return m_open; }

  // 0 when the link is being made or stands; kErrorNotConnected before Open,
  // kErrorAudioNotSupported when this system has no Bluetooth audio sockets,
  // kErrorAudioUnavailable when the socket could not be made.
  int Connect();
  // Ends the audio (OnAudioDisconnect if it stood); 0 also without one.
  void Disconnect();
  bool IsConnected() const { return m_state == State::kConnected; }

 private:
  enum class State { kIdle, kConnecting, kConnected };

  void OnConnectFinished();
  void OnIncoming();
  void OnReadable();
  void Up(int fd);
  void DropLink();

  IScoSocketFactory* m_sockets;
  IHandsFreeEvents* m_events = nullptr;
  bool m_open = false;
  QString m_local;
  QString m_remote;
  int m_listener = -1;
  QPointer<QSocketNotifier> m_listenNotifier;
  State m_state = State::kIdle;
  int m_fd = -1;                         // the link, connecting or standing
  QPointer<QSocketNotifier> m_notifier;  // writable while connecting, readable once up
};

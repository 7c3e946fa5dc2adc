#pragma once

#include <deque>
#include <map>
#include <string>

#include <QString>

#include "bridge/bluetooth/sco/sco_socket_factory.h"

// Audio sockets without Bluetooth, for the audio link's tests. A link the
// unit connects is one end of a Unix sequenced-packet socket pair whose
// other end the test holds as the phone; a connect can be made to end in
// an error as the radio would report it, or socket creation to fail. The
// listener is a real listening Unix socket that the test's phone connects
// to, naming the address it opens the link as.
class ScoSocketStandIn : public IScoSocketFactory {
 public:
  ScoSocketStandIn();
  ~ScoSocketStandIn() override;
  ScoSocketStandIn(const ScoSocketStandIn&) = delete;
  ScoSocketStandIn& operator=(const ScoSocketStandIn&) = delete;

  int Connect(const QString& local, const QString& remote) override;
  int ConnectError(int fd) override;
  int Listen(const QString& local) override;
  int Accept(int listener, QString* peer) override;
  bool CanCarryTransparent(const QString&) override { return m_transparentCapable; }
  void SetTransparent(bool on) override { m_transparent = on; }

  // Whether the adapter played carries transparent data (it does at first),
  // and whether the unit asked for it.
  void SetTransparentCapable(bool capable) { m_transparentCapable = capable; }
  bool transparent() const { return m_transparent; }

  // Every socket creation fails with this errno from now on (0: none does).
  void SetCreateError(int error) { m_createError = error; }
  // Connects made from now on end with this errno (0: they stand).
  void SetConnectError(int error) { m_connectError = error; }

  // The phone's end of the last link the unit connected (the caller closes
  // it), -1 when there is none.
  int TakePhoneEnd();
  // The phone opens an audio link as `peer`; the phone's end (the caller
  // closes it), or -1 when nobody listens.
  int PhoneOpens(const QString& peer);

  // "local>remote" of the last Connect and "local" of the last Listen.
  const QString& lastConnect() const { return m_lastConnect; }
  const QString& lastListen() const { return m_lastListen; }

 private:
  std::string m_name;             // the listener's abstract socket name
  int m_createError = 0;
  int m_connectError = 0;
  std::map<int, int> m_pending;   // unit end -> the errno its connect ends with
  int m_phoneEnd = -1;
  std::deque<QString> m_peers;    // who opened the links waiting at the listener
  QString m_lastConnect;
  QString m_lastListen;
  bool m_transparentCapable = true;
  bool m_transparent = false;
};

// Reads what is waiting on `fd` without blocking: true when the other end
// has closed (end of stream or reset).
bool PeerClosed(int fd);

#pragma once

#include <functional>

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>

// The hands-free unit's profile object that BlueZ calls once the profile is
// registered: it hands over each connected RFCOMM socket (NewConnection) and
// asks to let one go (RequestDisconnection). A connection the owner does not
// accept is refused with org.bluez.Error.Rejected, so BlueZ closes it.
class BluezProfileObject : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.bluez.Profile1")

 public:
  // Gets the device path and a socket of its own (to close); returns false
  // to refuse the device.
  using NewConnectionHandler = std::function<bool(const QString& device, int fd)>;
  using DisconnectionHandler = std::function<void(const QString& device)>;

  BluezProfileObject(NewConnectionHandler onNew, DisconnectionHandler onDisconnect)
      : m_onNew(std::move(onNew)), m_onDisconnect(std::move(onDisconnect)) {}

 public slots:
  void Release() {}
  void NewConnection(const QDBusObjectPath& device, const QDBusUnixFileDescriptor& fd, const QVariantMap& properties);
  void RequestDisconnection(const QDBusObjectPath& device);

 private:
  NewConnectionHandler m_onNew;
  DisconnectionHandler m_onDisconnect;
};

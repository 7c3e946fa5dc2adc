/*
 * Answers BlueZ's Profile1 calls by passing each device and socket to the owner's handlers, and
 * refuses what the owner declines.
 */
#include "bridge/bluetooth/bluez/bluez_profile_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>

void BluezProfileObject::NewConnection(const QDBusObjectPath& device, const QDBusUnixFileDescriptor& fd,
                                       const QVariantMap&) {
  // The descriptor object closes its copy; the connection gets one of its own.
  const int own = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  // An invalid descriptor or a failed duplicate goes straight to the refusal; on a refusal the
  // copy is closed here, since no handler took it.
  if (own >= 0 && m_onNew(device.path(), own)) return;
  if (own >= 0) ::close(own);
  sendErrorReply(QStringLiteral("org.bluez.Error.Rejected"), QStringLiteral("not the configured phone"));
}

void BluezProfileObject::RequestDisconnection(const QDBusObjectPath& device) { m_onDisconnect(device.path()); }

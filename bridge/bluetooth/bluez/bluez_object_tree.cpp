/*
 * Reads BlueZ's full object list through the ObjectManager's GetManagedObjects, and finds devices
 * in it by adapter and address.
 */
#include "bridge/bluetooth/bluez/bluez_object_tree.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace bluez {

void RegisterTypes() {
  qDBusRegisterMetaType<InterfaceMap>();
  qDBusRegisterMetaType<ObjectTree>();
}

bool FetchObjectTree(const QDBusConnection& bus, int timeoutMs, ObjectTree* tree) {
  // Registered on every fetch, so qdbus_cast can unpack the nested maps whichever caller comes
  // first.
  RegisterTypes();
  const QDBusMessage call = QDBusMessage::createMethodCall(
      kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
      QStringLiteral("GetManagedObjects"));
  const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, timeoutMs);
  // An error reply or a timeout leaves *tree untouched.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  *tree = qdbus_cast<ObjectTree>(reply.arguments().at(0));
  return true;
}

QString FindDevicePath(const ObjectTree& tree, const QString& adapterPath, const QString& address) {
  for (auto object = tree.cbegin(); object != tree.cend(); ++object) {
    const auto device = object->constFind(QString::fromLatin1(kDeviceInterface));
    if (device == object->cend()) continue;
    // The trailing slash admits only objects below this adapter, not an adapter whose path merely
    // extends it.
    if (!object.key().path().startsWith(adapterPath + QLatin1Char('/'))) continue;
    // The match ignores case; the first match in path order is returned, and an empty string when
    // there is none.
    if (device->value(QStringLiteral("Address")).toString().compare(address, Qt::CaseInsensitive) == 0) {
      return object.key().path();
    }
  }
  return {};
}

}  // namespace bluez

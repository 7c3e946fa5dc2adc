#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QString>
#include <QVariantMap>

// BlueZ's objects as its object manager lists them: path -> interface ->
// properties.
namespace bluez {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";

using InterfaceMap = QMap<QString, QVariantMap>;
using ObjectTree = QMap<QDBusObjectPath, InterfaceMap>;

// Registers the D-Bus types above; safe to repeat.
void RegisterTypes();

// Asks BlueZ for all its objects, waiting at most `timeoutMs` (BlueZ answers
// at once or its absence is reported at once by the bus). False when it
// cannot be asked.
bool FetchObjectTree(const QDBusConnection& bus, int timeoutMs, ObjectTree* tree);

// The path of the device with `address` below the adapter `adapterPath`.
QString FindDevicePath(const ObjectTree& tree, const QString& adapterPath, const QString& address);

}  // namespace bluez

/*
 * Runs one timed device search on a BlueZ adapter over D-Bus. Start subscribes to BlueZ's
 * InterfacesAdded and PropertiesChanged signals, limits discovery to classic transport and starts
 * it. The StartDiscovery reply either reports failure through the completion callback, or fires
 * the started callback and arms a single-shot timer. While the search runs, both signal handlers
 * add device paths under this adapter to m_seen. When the timer fires, Finish stops the search and
 * reads BlueZ's object tree to turn each path into an address and a name.
 */
#include "bridge/bluetooth/bluez/bluez_discovery.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "bridge/bluetooth/bluetooth_errors.h"
#include "bridge/bluetooth/bluez/bluez_object_tree.h"

namespace {
// Used both for the asynchronous adapter calls and for the blocking object-tree fetch in Finish.
constexpr int kBlueZReplyTimeoutMs = 3000;
}

BluezDiscovery::BluezDiscovery(QDBusConnection bus, QString adapterPath, Started onStarted, Complete onComplete)
    : m_bus(std::move(bus)),
      m_adapterPath(std::move(adapterPath)),
      m_onStarted(std::move(onStarted)),
      m_onComplete(std::move(onComplete)) {
  // Single-shot, so Finish runs once per Start.
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &BluezDiscovery::Finish);
}

// Cancel does nothing when no search runs, and it never sends StopDiscovery; only Finish does.
BluezDiscovery::~BluezDiscovery() { Cancel(); }

void BluezDiscovery::CallAdapter(const char* method, const QVariantList& args,
                                 std::function<void(const QDBusMessage&)> onReply) {
  QDBusMessage call = QDBusMessage::createMethodCall(bluez::kService, m_adapterPath, bluez::kAdapterInterface,
                                                     QString::fromLatin1(method));
  call.setArguments(args);
  // The watcher is a child of this object, so it goes away with it; deleteLater frees it once its
  // reply has been handled.
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kBlueZReplyTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply = std::move(onReply)] {
    watcher->deleteLater();
    // A null callback, as for SetDiscoveryFilter and StopDiscovery, ignores the reply, errors
    // included.
    if (onReply) onReply(watcher->reply());
  });
}

void BluezDiscovery::Start(int seconds) {
  m_running = true;
  // Cleared for each search, so a later search reports only the devices seen during it.
  m_seen.clear();
  m_bus.connect(bluez::kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                QStringLiteral("InterfacesAdded"), this, SLOT(OnInterfacesAdded(QDBusMessage)));
  // An empty path subscribes to PropertiesChanged from every BlueZ object; OnPropertiesChanged
  // filters by interface and path.
  m_bus.connect(bluez::kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(OnPropertiesChanged(QDBusMessage)));
  // Phones speak classic Bluetooth; low-energy gadgets would only crowd the list.
  QVariantMap filter;
  filter.insert(QStringLiteral("Transport"), QStringLiteral("bredr"));
  CallAdapter("SetDiscoveryFilter", {filter}, nullptr);
  CallAdapter("StartDiscovery", {}, [this, seconds](const QDBusMessage& reply) {
    // The reply can arrive after Cancel or Finish; it is dropped then, so a cancelled search fires
    // neither callback.
    if (!m_running) return;
    if (reply.type() == QDBusMessage::ErrorMessage) {
      Cancel();
      m_onComplete({}, bluetooth::kErrorSearchFailed);
      return;
    }
    m_onStarted();
    // For example, seconds = 10 arms the timer at 10000 ms, counted from BlueZ's reply rather than
    // from Start.
    m_timer.start(seconds * 1000);
  });
}

void BluezDiscovery::Cancel() {
  if (!m_running) return;
  m_running = false;
  m_timer.stop();
  m_bus.disconnect(bluez::kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                   QStringLiteral("InterfacesAdded"), this, SLOT(OnInterfacesAdded(QDBusMessage)));
  m_bus.disconnect(bluez::kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"), this, SLOT(OnPropertiesChanged(QDBusMessage)));
}

void BluezDiscovery::OnInterfacesAdded(const QDBusMessage& message) {
  // The arguments are the object path and its interfaces with their properties; a shorter message
  // is ignored.
  if (message.arguments().size() < 2) return;
  const QString path = qdbus_cast<QDBusObjectPath>(message.arguments().at(0)).path();
  const auto interfaces = qdbus_cast<bluez::InterfaceMap>(message.arguments().at(1));
  if (interfaces.contains(QString::fromLatin1(bluez::kDeviceInterface)) &&
      path.startsWith(m_adapterPath + QLatin1Char('/'))) {
    m_seen.insert(path);
  }
}

void BluezDiscovery::OnPropertiesChanged(const QDBusMessage& message) {
  if (message.arguments().size() < 2 || message.arguments().at(0).toString() != bluez::kDeviceInterface) return;
  const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
  // An RSSI change marks a device BlueZ already knew as heard in this search, which
  // InterfacesAdded would not report.
  if (changed.contains(QStringLiteral("RSSI")) && message.path().startsWith(m_adapterPath + QLatin1Char('/'))) {
    m_seen.insert(message.path());
  }
}

void BluezDiscovery::Finish() {
  const std::set<QString> seen = m_seen;
  // Cancel clears m_running and drops the signal subscriptions, so the handlers and any late
  // StartDiscovery reply stay idle from here on.
  Cancel();
  // The result is reported whether or not BlueZ manages to stop.
  CallAdapter("StopDiscovery", {}, nullptr);
  bluez::ObjectTree tree;
  // This is a blocking call; if it fails, the devices seen are dropped and the search reports
  // kErrorSearchFailed.
  if (!bluez::FetchObjectTree(m_bus, kBlueZReplyTimeoutMs, &tree)) {
    m_onComplete({}, bluetooth::kErrorSearchFailed);
    return;
  }
  std::vector<BluetoothDevice> devices;
  for (const QString& path : seen) {
    const QVariantMap device = tree.value(QDBusObjectPath(path)).value(QString::fromLatin1(bluez::kDeviceInterface));
    if (device.isEmpty()) continue;  // gone again
    const QString alias = device.value(QStringLiteral("Alias")).toString();
    // The alias is preferred; an empty alias falls back to Name, which may be empty too.
    devices.push_back({device.value(QStringLiteral("Address")).toString(),
                       alias.isEmpty() ? device.value(QStringLiteral("Name")).toString() : alias});
  }
  // Success can carry an empty list when nothing showed itself.
  m_onComplete(devices, bluetooth::kSuccess);
}

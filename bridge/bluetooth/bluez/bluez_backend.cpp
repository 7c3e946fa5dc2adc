/*
 * Implements IBluetoothBackend over BlueZ on the system D-Bus. Load exports a profile object and
 * registers it as the hands-free client, so BlueZ hands each socket for that profile to
 * OnNewConnection. Connect only asks BlueZ to ConnectProfile the paired phone, then waits for that
 * socket under a guard timer. m_connection holds the client state and the stream, and the backend
 * feeds it the socket, failures and ends. Load must succeed before listing adapters, searching or
 * connecting; Unload, also run by the destructor, undoes it.
 */
#include "bridge/bluetooth/bluez/bluez_backend.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include "bridge/bluetooth/bluetooth_errors.h"
#include "bridge/bluetooth/bluez/bluez_object_tree.h"

namespace {
// Limit for the blocking D-Bus calls below, which hold up the window thread while they wait.
constexpr int kBlueZReplyTimeoutMs = 3000;
// Paging a phone and the service search take seconds; BlueZ gives up itself
// before this.
constexpr int kConnectTimeoutMs = 45000;
}  // namespace

// With no socket factory given, m_connection gets the backend's own m_kernelSockets. The guard
// fails a connect whose socket never arrived with kErrorNotReachable, and it does nothing once the
// state has left kConnecting.
BluezBackend::BluezBackend(QDBusConnection bus, IScoSocketFactory* audioSockets)
    : m_bus(std::move(bus)), m_connection(audioSockets ? audioSockets : &m_kernelSockets) {
  bluez::RegisterTypes();
  m_connectGuard.setSingleShot(true);
  connect(&m_connectGuard, &QTimer::timeout, this, [this] {
    if (m_connection.State() == ClientState::kConnecting) m_connection.Fail(bluetooth::kErrorNotReachable);
  });
}

BluezBackend::~BluezBackend() { Unload(); }

void BluezBackend::SetEvents(IBluetoothEvents* events) {
  m_events = events;
  m_connection.SetEvents(events);
}

// A second call returns success without registering again.
int BluezBackend::Load() {
  if (m_loaded) return bluetooth::kSuccess;
  if (!m_bus.isConnected()) return bluetooth::kErrorNoSystemBus;
  m_profile = std::make_unique<BluezProfileObject>(
      [this](const QString& device, int fd) { return OnNewConnection(device, fd); },
      [this](const QString& device) { OnDisconnectionRequest(device); });
  // If the export fails, nothing else has been taken, so only the profile object is dropped.
  if (!m_bus.registerObject(QString::fromLatin1(kProfilePath), m_profile.get(), QDBusConnection::ExportAllSlots)) {
    m_profile.reset();
    return bluetooth::kErrorNoStack;
  }
  QVariantMap options;
  options.insert(QStringLiteral("Name"), QStringLiteral("Hollisand Hands-Free"));
  options.insert(QStringLiteral("Role"), QStringLiteral("client"));
  options.insert(QStringLiteral("Features"), QVariant::fromValue<quint16>(HandsFreeAtEngine::kUnitRecordFeatures));
  QDBusMessage call = QDBusMessage::createMethodCall(bluez::kService, QStringLiteral("/org/bluez"),
                                                     QStringLiteral("org.bluez.ProfileManager1"),
                                                     QStringLiteral("RegisterProfile"));
  call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kProfilePath)))
       << QString::fromLatin1(kHandsFreeUuid).toLower() << options;
  // Any answer other than a reply, an error or a time-out alike, undoes the export, so a later
  // Load starts again from scratch.
  const QDBusMessage reply = m_bus.call(call, QDBus::Block, kBlueZReplyTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    m_bus.unregisterObject(QString::fromLatin1(kProfilePath));
    m_profile.reset();
    // BlueZ keeps one handler per profile: the desktop's own Bluetooth
    // audio registered it first and would take every phone from us.
    if (reply.errorName() == QStringLiteral("org.bluez.Error.AlreadyExists")) return bluetooth::kErrorProfileTaken;
    return bluetooth::kErrorNoStack;
  }
  m_loaded = true;
  return bluetooth::kSuccess;
}

// The search and the connection end while the profile is still registered, and the profile is
// withdrawn before its object leaves the bus. The UnregisterProfile reply is not checked, so
// Unload finishes even when BlueZ is gone.
void BluezBackend::Unload() {
  if (!m_loaded) return;
  m_discovery.reset();
  Disconnect();
  QDBusMessage call = QDBusMessage::createMethodCall(bluez::kService, QStringLiteral("/org/bluez"),
                                                     QStringLiteral("org.bluez.ProfileManager1"),
                                                     QStringLiteral("UnregisterProfile"));
  call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kProfilePath)));
  m_bus.call(call, QDBus::Block, kBlueZReplyTimeoutMs);
  m_bus.unregisterObject(QString::fromLatin1(kProfilePath));
  m_profile.reset();
  m_loaded = false;
}

// Each object that carries the adapter interface becomes a radio, named by its alias or by Name
// when the alias is empty. The list is cleared first, so any failure leaves it empty.
int BluezBackend::EnumRadios(std::vector<BluetoothRadio>* radios) {
  radios->clear();
  if (!m_loaded) return bluetooth::kErrorNotLoaded;
  bluez::ObjectTree tree;
  if (!bluez::FetchObjectTree(m_bus, kBlueZReplyTimeoutMs, &tree)) return bluetooth::kErrorNoStack;
  for (auto object = tree.cbegin(); object != tree.cend(); ++object) {
    const auto adapter = object->constFind(QString::fromLatin1(bluez::kAdapterInterface));
    if (adapter == object->cend()) continue;
    const QString alias = adapter->value(QStringLiteral("Alias")).toString();
    radios->push_back({kRadioApiBlueZ, alias.isEmpty() ? adapter->value(QStringLiteral("Name")).toString() : alias,
                       adapter->value(QStringLiteral("Address")).toString()});
  }
  return bluetooth::kSuccess;
}

// Compares addresses without regard to case; an empty address matches the first adapter in the
// tree. An empty path means there is no such adapter or BlueZ did not answer.
QString BluezBackend::AdapterPath(const QString& address) const {
  bluez::ObjectTree tree;
  if (!bluez::FetchObjectTree(m_bus, kBlueZReplyTimeoutMs, &tree)) return {};
  for (auto object = tree.cbegin(); object != tree.cend(); ++object) {
    const auto adapter = object->constFind(QString::fromLatin1(bluez::kAdapterInterface));
    if (adapter == object->cend()) continue;
    if (address.isEmpty() ||
        adapter->value(QStringLiteral("Address")).toString().compare(address, Qt::CaseInsensitive) == 0) {
      return object.key().path();
    }
  }
  return {};
}

// A finished search is replaced; only one that is still running makes this busy. The callbacks
// read m_events each time they fire, so events set to null in between are dropped.
int BluezBackend::Discovery(const BluetoothRadio& radio, int seconds) {
  if (!m_loaded) return bluetooth::kErrorNotLoaded;
  if (m_discovery && m_discovery->Running()) return bluetooth::kErrorBusy;
  const QString adapter = AdapterPath(radio.Address);
  if (adapter.isEmpty()) return bluetooth::kErrorNoRadio;
  m_discovery = std::make_unique<BluezDiscovery>(
      m_bus, adapter, [this] { if (m_events) m_events->OnDiscoveryStarted(); },
      [this](const std::vector<BluetoothDevice>& devices, int error) {
        if (m_events) m_events->OnDiscoveryComplete(devices, error);
      });
  m_discovery->Start(seconds);
  return bluetooth::kSuccess;
}

int BluezBackend::SetRadio(const BluetoothRadio& radio) {
  m_radioAddress = radio.Address;
  return bluetooth::kSuccess;
}

int BluezBackend::SetAddress(const QString& address) {
  if (address.isEmpty()) return bluetooth::kErrorInvalidArgument;
  m_address = address;
  return bluetooth::kSuccess;
}

// Either choice reaches the phone's gateway: under BlueZ the role we play
// (the hands-free unit, registered at Load) decides what is connected.
int BluezBackend::SetService(const QString& uuid) {
  const bool known = uuid.compare(QString::fromLatin1(kHandsFreeUuid), Qt::CaseInsensitive) == 0 ||
                     uuid.compare(QString::fromLatin1(kAudioGatewayUuid), Qt::CaseInsensitive) == 0;
  return known ? bluetooth::kSuccess : bluetooth::kErrorInvalidArgument;
}

// Sends the gateway UUID to the device without blocking, under the long connect limit. The watcher
// is a child of the backend and deletes itself later. Any D-Bus error becomes kErrorNotReachable,
// and a null onReply discards the result.
void BluezBackend::CallDevice(const char* method, std::function<void(int error)> onReply) {
  QDBusMessage call = QDBusMessage::createMethodCall(bluez::kService, m_devicePath, bluez::kDeviceInterface,
                                                     QString::fromLatin1(method));
  call << QString::fromLatin1(kAudioGatewayUuid).toLower();
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kConnectTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply = std::move(onReply)] {
    watcher->deleteLater();
    if (onReply) onReply(watcher->isError() ? bluetooth::kErrorNotReachable : bluetooth::kSuccess);
  });
}

// The phone must already be known to BlueZ under the chosen adapter. The state is set to
// connecting before the call goes out, so a second Connect meanwhile gets kErrorBusy.
int BluezBackend::Connect() {
  if (!m_loaded) return bluetooth::kErrorNotLoaded;
  if (m_connection.State() != ClientState::kDisconnected) return bluetooth::kErrorBusy;
  if (m_address.isEmpty()) return bluetooth::kErrorInvalidArgument;
  const QString adapter = AdapterPath(m_radioAddress);
  if (adapter.isEmpty()) return bluetooth::kErrorNoRadio;
  bluez::ObjectTree tree;
  if (!bluez::FetchObjectTree(m_bus, kBlueZReplyTimeoutMs, &tree)) return bluetooth::kErrorNoStack;
  m_devicePath = bluez::FindDevicePath(tree, adapter, m_address);
  if (m_devicePath.isEmpty()) return bluetooth::kErrorNotReachable;  // not paired with this adapter
  m_connection.SetConnecting();
  // A successful reply only means BlueZ accepted the request. It is ignored if the state has left
  // kConnecting in the meantime.
  CallDevice("ConnectProfile", [this](int error) {
    if (m_connection.State() != ClientState::kConnecting) return;
    if (error != bluetooth::kSuccess) return m_connection.Fail(error);
    m_connectGuard.start(kConnectTimeoutMs);  // the socket comes through NewConnection
  });
  return bluetooth::kSuccess;
}

// Returning false refuses the socket. Its device path must equal the one looked up again for the
// configured adapter and address, and no connection may already stand.
bool BluezBackend::OnNewConnection(const QString& device, int fd) {
  // The configured phone may also connect to us by itself (it reconnects
  // after it was out of range); anything else is refused.
  if (m_address.isEmpty() || m_connection.State() == ClientState::kConnected) return false;
  bluez::ObjectTree tree;
  if (!bluez::FetchObjectTree(m_bus, kBlueZReplyTimeoutMs, &tree)) return false;
  const QString expected = bluez::FindDevicePath(tree, AdapterPath(m_radioAddress), m_address);
  if (expected.isEmpty() || expected != device) return false;
  m_devicePath = device;
  // The guard stops before Begin takes the stream, so it cannot fail a connection that now has its
  // socket.
  m_connectGuard.stop();
  m_connection.SetAudioEnds(m_radioAddress, m_address);
  m_connection.Begin(fd);
  return true;
}

// Requests for any device other than the current one are ignored.
void BluezBackend::OnDisconnectionRequest(const QString& device) {
  if (device == m_devicePath) m_connection.End(bluetooth::kSuccess);
}

// The connection ends locally at once, without waiting for BlueZ's DisconnectProfile reply.
// Stopping the guard keeps a leftover time-out from failing the next Connect early.
int BluezBackend::Disconnect() {
  if (m_connection.State() == ClientState::kDisconnected) return bluetooth::kErrorNotConnected;
  m_connectGuard.stop();
  if (!m_devicePath.isEmpty()) CallDevice("DisconnectProfile", nullptr);
  m_connection.End(bluetooth::kSuccess);
  return bluetooth::kSuccess;
}

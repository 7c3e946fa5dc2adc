/*
 * Runs a private D-Bus daemon, points this process's system-bus address at it, then starts
 * python3-dbusmock's BlueZ template there and drives the mock through its control methods. Call
 * sends blocking method calls, while HandOver uses an asynchronous call pumped through the event
 * loop. Start must succeed first, since every connection uses the address it reads.
 */
#include "private_bluez.h"

#include <cstdlib>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>

#include "audio_gateway_sim.h"

using namespace std::chrono_literals;

PrivateBluez::~PrivateBluez() {
  m_mock.Kill();
  m_daemon.Kill();
}

bool PrivateBluez::Start() {
  if (!m_daemon.Start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address"})) return false;
  // The daemon prints its address on stdout; an empty result means no such line appeared within 10
  // seconds.
  m_address = m_daemon.WaitForLine("unix:", 10s);
  if (m_address.empty()) return false;
  // Set before the mock starts, so the mock's --system bus, inherited through the environment, is
  // this private bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
  if (!m_mock.Start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "bluez5"})) return false;
  QDBusConnection bus = Connect("watcher");
  // The mock registers org.bluez some time after launch, so a watcher connection polls for up to
  // 20 seconds.
  return PumpUntil([&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); }, 20s);
}

QDBusConnection PrivateBluez::Connect(const std::string& name) const {
  // Named per bus: a later test's bus must not get an earlier one's connection.
  return QDBusConnection::connectToBus(QString::fromStdString(m_address), QString::fromStdString(name + m_address));
}

QDBusMessage PrivateBluez::Call(const std::string& path, const char* interface, const char* method,
                                const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QString::fromStdString(path),
                                                     QString::fromLatin1(interface), QString::fromLatin1(method));
  call.setArguments(args);
  // Blocks for at most 5 seconds; a failure comes back as an error message rather than as an
  // exception.
  return Connect("control").call(call, QDBus::Block, 5000);
}

void PrivateBluez::AddAdapter(const std::string& name, const std::string& alias) {
  Call("/", "org.bluez.Mock", "AddAdapter", {QString::fromStdString(name), QString::fromStdString(alias)});
}

std::string PrivateBluez::AddDevice(const std::string& adapter, const std::string& address,
                                    const std::string& alias) {
  const QDBusMessage reply = Call("/", "org.bluez.Mock", "AddDevice",
                                  {QString::fromStdString(adapter), QString::fromStdString(address),
                                   QString::fromStdString(alias)});
  // The first reply argument, the new device's object path, or an empty string when the reply has
  // none.
  return reply.arguments().isEmpty() ? std::string() : reply.arguments().at(0).toString().toStdString();
}

void PrivateBluez::KeepOneHandlerPerProfile() {
  // The Python body runs inside the mock and keeps the lower-cased UUIDs in a set on the mock
  // object, so the duplicate check ignores case.
  const QString code = QStringLiteral(
      "uuid = args[1].lower()\n"
      "registered = self.__dict__.setdefault('zx_registered', set())\n"
      "if uuid in registered:\n"
      "    raise dbus.exceptions.DBusException('UUID already registered', name='org.bluez.Error.AlreadyExists')\n"
      "registered.add(uuid)\n");
  Call("/org/bluez", "org.freedesktop.DBus.Mock", "AddMethod",
       {QStringLiteral("org.bluez.ProfileManager1"), QStringLiteral("RegisterProfile"), QStringLiteral("osa{sv}"),
        QString(), code});
}

int PrivateBluez::Calls(const std::string& path, const std::string& method) {
  const QDBusMessage reply =
      Call(path, "org.freedesktop.DBus.Mock", "GetMethodCalls", {QString::fromStdString(method)});
  // -1 when the reply carries no arguments.
  if (reply.arguments().isEmpty()) return -1;
  const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
  int count = 0;
  calls.beginArray();
  // Each entry is a (timestamp, arguments) structure; both are read to advance through the array,
  // and only the count is kept.
  while (!calls.atEnd()) {
    calls.beginStructure();
    quint64 time = 0;
    QVariantList args;
    calls >> time >> args;
    calls.endStructure();
    ++count;
  }
  calls.endArray();
  return count;
}

std::string PrivateBluez::HandOver(const QString& owner, const std::string& device, int fd) {
  QDBusMessage call = QDBusMessage::createMethodCall(owner, QStringLiteral("/org/zentavrix/hollisand/handsfree"),
                                                     QStringLiteral("org.bluez.Profile1"),
                                                     QStringLiteral("NewConnection"));
  // The caller's fd is closed right after it is placed in the message, so the caller must not use
  // it afterwards.
  call << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(device)))
       << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << QVariantMap();
  ::close(fd);
  // The profile object answers on this thread's event loop: wait without blocking it.
  QDBusPendingCallWatcher watcher(Connect("control").asyncCall(call, 5000));
  PumpUntil([&] { return watcher.isFinished(); }, 5s);
  return watcher.isError() ? watcher.error().name().toStdString() : std::string();
}

#pragma once

#include <string>

#include <QDBusConnection>

#include "support/interactive_process.h"

// A private D-Bus daemon with python3-dbusmock's BlueZ template on it, for
// the BlueZ backend's tests. Stops both when destroyed.
class PrivateBluez {
 public:
  PrivateBluez() = default;
  ~PrivateBluez();
  PrivateBluez(const PrivateBluez&) = delete;
  PrivateBluez& operator=(const PrivateBluez&) = delete;

  // Starts the bus and the mock and waits for org.bluez; false on failure.
  bool Start();
  const std::string& address() const { return m_address; }
  // A new connection to the private bus under its own connection name.
  QDBusConnection Connect(const std::string& name) const;

  void AddAdapter(const std::string& name, const std::string& alias);
  std::string AddDevice(const std::string& adapter, const std::string& address, const std::string& alias);
  // From now on the profile manager keeps one handler per profile as BlueZ
  // does: a second RegisterProfile of a UUID fails with AlreadyExists.
  void KeepOneHandlerPerProfile();
  // How often `method` was called on the mock object `path`.
  int Calls(const std::string& path, const std::string& method);
  // Plays BlueZ handing a connected socket to the profile object of the bus
  // client `owner`, as NewConnection for `device`; the D-Bus error name of
  // the answer, or "" when it was accepted. `fd` is closed here.
  std::string HandOver(const QString& owner, const std::string& device, int fd);

 private:
  QDBusMessage Call(const std::string& path, const char* interface, const char* method, const QVariantList& args);

  testsupport::InteractiveProcess m_daemon;
  testsupport::InteractiveProcess m_mock;
  std::string m_address;
};

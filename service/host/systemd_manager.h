#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

// The service manager as the host talks to it: systemd's bus interface
// (org.freedesktop.systemd1) on the system bus, which is the bus that
// DBUS_SYSTEM_BUS_ADDRESS names when it is set. Every operation returns 0
// or a Windows error number and leaves the manager's own words in
// problem(). One thread at a time.
class CSystemdManager {
 public:
  CSystemdManager() = default;
  ~CSystemdManager();
  CSystemdManager(const CSystemdManager&) = delete;
  CSystemdManager& operator=(const CSystemdManager&) = delete;

  std::uint32_t Connect();

  // Makes the manager read the unit files again.
  std::uint32_t Reload();
  // Switches the start at boot of `unit` on or off.
  std::uint32_t EnableUnitFile(const std::string& unit);
  std::uint32_t DisableUnitFile(const std::string& unit);

  // The object of `unit` (kErrorServiceDoesNotExist when the manager knows
  // no such unit) and its activity ("active", "inactive", ...).
  std::uint32_t LoadUnit(const std::string& unit, std::string* objectPath);
  std::uint32_t ActiveState(const std::string& objectPath, std::string* state);

  // Queue a start or stop of `unit` and return without waiting for it.
  std::uint32_t StartUnit(const std::string& unit);
  std::uint32_t StopUnit(const std::string& unit);

  const std::string& problem() const { return m_problem; }

  // True when the last failure came from there being no service manager to
  // ask: no system bus, or nobody on it answering as systemd (a container,
  // a machine started without systemd).
  bool ManagerAbsent() const { return m_absent; }

 private:
  // Calls `method` of the manager with `signature` and the arguments; the
  // reply is left in *reply (may be null).
  template <class... Args>
  std::uint32_t CallManager(const char* method, sd_bus_message** reply, const char* signature,
                            Args... args);
  std::uint32_t Failed(int result, const sd_bus_error& error);

  sd_bus* m_bus = nullptr;
  std::string m_problem;
  bool m_absent = false;  // see ManagerAbsent
};

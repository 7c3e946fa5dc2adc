/*
 * Runs a private dbus-daemon and exports its address as DBUS_SYSTEM_BUS_ADDRESS, so system-bus
 * clients in this process and its children reach it instead of the real bus. StartSystemdMock
 * depends on that variable being set, so Start must come first. The destructor kills both
 * processes and removes the variable.
 */
#include "support/private_system_bus.h"

#include <cstdlib>
#include <thread>

#include "support/run_program.h"

namespace testsupport {

using namespace std::chrono_literals;

PrivateSystemBus::~PrivateSystemBus() {
  m_mock.Kill();
  m_daemon.Kill();
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

bool PrivateSystemBus::Start(const std::filesystem::path& folder) {
  const std::string listen = "unix:path=" + (folder / "system_bus_socket").string();
  if (!m_daemon.Start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=" + listen})) {
    return false;
  }
  // The daemon prints its address on standard output because of --print-address=1. An empty result
  // after 5 s means it never came up.
  m_address = m_daemon.WaitForLine("unix:", 5s);
  if (m_address.empty()) return false;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
  return true;
}

bool PrivateSystemBus::StartSystemdMock(const std::filesystem::path& callLog) {
  if (!m_mock.Start("/usr/bin/python3",
                    {"-m", "dbusmock", "--system", "--template", "systemd", "-l", callLog.string()})) {
    return false;
  }
  // The stand-in is ready once its name has an owner.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // busctl exits 0 only once the name has an owner. 100 tries 50 ms apart give it about five
    // seconds.
    const ProgramResult owner = RunProgram("/usr/bin/busctl", {"--system", "status", "org.freedesktop.systemd1"});
    if (owner.exitCode == 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace testsupport

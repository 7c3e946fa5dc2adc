/*
 * Runs a private message bus and python3-dbusmock's notification daemon on it, and names that bus
 * as the session bus in this process's environment. StartBus has to come first, because the server
 * is started with `--session` and probed with `busctl --user`, and both reach the bus through
 * DBUS_SESSION_BUS_ADDRESS. Each StartServer raises m_starts and logs to its own numbered file.
 * Calls reads files 1 to m_starts in order, so calls taken before a restart stay visible.
 * WaitForCall polls Calls, and InvokeAction makes the mock emit ActionInvoked from the server.
 */
#include "notification_server.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/run_program.h"

namespace desktoptest {

using namespace std::chrono_literals;

NotificationServer::NotificationServer(std::filesystem::path folder) : m_folder(std::move(folder)) {}

NotificationServer::~NotificationServer() {
  // The server goes first, while the variable still names its bus.
  m_server.Kill();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool NotificationServer::StartBus() {
  // On failure the environment is left untouched.
  if (!m_bus.Start(m_folder)) return false;
  // The bus stands in for the session bus here, not for the system bus.
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().c_str(), 1);
  return true;
}

bool NotificationServer::StartServer() {
  // Raised before the name is built, so the first start writes notifications.1.log, which is where
  // Calls begins.
  ++m_starts;
  const std::filesystem::path log = m_folder / ("notifications." + std::to_string(m_starts) + ".log");
  if (!m_server.Start("/usr/bin/python3", {"-m", "dbusmock", "--session", "--template", "notification_daemon",
                                           "-l", log.string()})) {
    return false;
  }
  // 100 tries 50 ms apart give about 5 s. `busctl status` on the name exits 0 only once a process
  // owns it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (testsupport::RunProgram("/usr/bin/busctl", {"--user", "status", "org.freedesktop.Notifications"})
            .exitCode == 0) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  // The started process is not killed here; StopServer or the destructor does that.
  return false;
}

void NotificationServer::StopServer() {
  m_server.Kill();
}

std::vector<std::string> NotificationServer::Calls() const {
  std::vector<std::string> calls;
  for (int start = 1; start <= m_starts; ++start) {
    // A log that was never written just gives a failed stream and no lines.
    std::ifstream in(m_folder / ("notifications." + std::to_string(start) + ".log"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
  }
  return calls;
}

std::string NotificationServer::WaitForCall(const std::vector<std::string>& parts,
                                            std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // do-while, so a timeout of 0s still checks the logs once; the tests use this to assert that
  // something was not shown.
  do {
    for (const std::string& call : Calls()) {
      bool all = true;
      // With empty `parts` every call matches, so the first logged call is returned.
      for (const std::string& part : parts) all = all && call.find(part) != std::string::npos;
      if (all) return call;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

bool NotificationServer::InvokeAction(uint32_t id, const std::string& action) {
  // EmitSignal takes interface, signal name, signature "us" and two variant arguments. For
  // example, id 1 and "answer" become ActionInvoked(1, "answer").
  return testsupport::RunProgram(
             "/usr/bin/busctl",
             {"--user", "call", "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
              "org.freedesktop.DBus.Mock", "EmitSignal", "sssav", "org.freedesktop.Notifications",
              "ActionInvoked", "us", "2", "u", std::to_string(id), "s", action})
             .exitCode == 0;
}

}  // namespace desktoptest

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/interactive_process.h"
#include "support/private_system_bus.h"

namespace desktoptest {

// A session bus of the test's own (DBUS_SESSION_BUS_ADDRESS names it while
// this lives, for this process and the programs it starts) with
// python3-dbusmock's notification daemon on it, which can be stopped and
// started again as a desktop's server comes and goes.
class NotificationServer {
 public:
  explicit NotificationServer(std::filesystem::path folder);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Starts the bus; false when it does not come up.
  bool StartBus();
  // Starts the server; false when it does not own its name within 5 s.
  bool StartServer();
  // Kills the server (its name goes away from the bus).
  void StopServer();

  // Every call the server took, as dbusmock logs them: `Method "arg" ...`.
  std::vector<std::string> Calls() const;
  // Waits until a logged call contains every one of `parts`; that call, or
  // empty after `timeout`.
  std::string WaitForCall(const std::vector<std::string>& parts, std::chrono::milliseconds timeout) const;
  // The user clicks `action` on notification `id`.
  bool InvokeAction(uint32_t id, const std::string& action);

 private:
  std::filesystem::path m_folder;
  testsupport::PrivateSystemBus m_bus;  // a plain message bus; only its address is used
  testsupport::InteractiveProcess m_server;
  int m_starts = 0;  // each start logs to its own file
};

}  // namespace desktoptest

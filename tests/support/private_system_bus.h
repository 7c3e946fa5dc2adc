#pragma once

#include <filesystem>
#include <string>

#include "support/interactive_process.h"

namespace testsupport {

// A message bus of the test's own, standing in for the system bus: while it
// lives, DBUS_SYSTEM_BUS_ADDRESS names it, for this process and the
// programs it starts. StartSystemdMock puts python3-dbusmock's systemd
// template on it, which answers as the service manager would.
class PrivateSystemBus {
 public:
  PrivateSystemBus() = default;
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  // Starts the bus with its socket in `folder`; false when it does not come up.
  bool Start(const std::filesystem::path& folder);

  // Starts the service manager stand-in, which logs every method called on
  // it to `callLog` ("<time> Method "arg" ..." per line); false when it does
  // not take its name on the bus within a few seconds.
  bool StartSystemdMock(const std::filesystem::path& callLog);

  const std::string& address() const { return m_address; }

 private:
  InteractiveProcess m_daemon;
  InteractiveProcess m_mock;
  std::string m_address;
};

}  // namespace testsupport

#pragma once

// An Android WiFi line end to end: the installed quorvanta.tsp in the
// telephony runtime of this process, its line 0 configured in the registry,
// and the phone simulator as a real process on a free loopback port, driven
// through its standard input.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/phone_sim_process.h"
#include "support/run_program.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"

namespace wifiline {

using namespace std::chrono_literals;

inline constexpr const char* kProviderKey = "Software\\Zentavrix\\Quorvanta";
inline constexpr const char* kLineKey = "Software\\Zentavrix\\Quorvanta\\Provider_0";
inline constexpr const char* kLineName = "Test phone";

using testsupport::PhoneSimProcess;

// How the line finds its phone.
struct LineAddress {
  const char* connectionMode;  // "IPADDRESS" or "HOSTNAME"
  const char* hostname;
  const char* ipAddress;
};

class WifiLineTest : public testsupport::SystemRootTest {
 protected:
  // Installs the provider as the dialer does and sets a location without
  // number rewriting (country 1), so dialled numbers reach the phone as typed.
  void SetUp() override {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\log\\Quorvanta"), platform::kErrorSuccess);
    // The provider traces to standard output; keep the test log readable.
    for (const char* level : {"DebugLevel_ERROR", "DebugLevel_WARNING", "DebugLevel_INFO", "DebugLevel_FUNCTIONPATH"}) {
      store.SetDword("Software\\Zentavrix\\log\\Quorvanta", level, getenv("WIFI_LINE_TRACE") ? 1 : 0);
    }
    const auto added = testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), {"providers", "add", "quorvanta.tsp"});
    ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
    const auto located = testsupport::RunProgram(testsupport::BuiltProgram("tapictl"),
                                                 {"location", "set", "--country", "1", "--city", "212"});
    ASSERT_EQ(located.exitCode, 0) << testing::PrintToString(located);
  }

  void TearDown() override {
    if (m_app != 0) lineShutdown(m_app);
  }

  // Line 0 of the provider, a WiFi line to `port` with cloud fallback off.
  void ConfigureLine(const LineAddress& address, uint16_t port) {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath(kLineKey), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(kProviderKey, "NumLines", 1), platform::kErrorSuccess);
    store.SetString(kLineKey, "LineName", kLineName);
    store.SetString(kLineKey, "ConnectionMode", "WiFi");
    store.SetString(kLineKey, "TcpConnectionMode", address.connectionMode);
    store.SetString(kLineKey, "Hostname", address.hostname);
    store.SetString(kLineKey, "IPAddress", address.ipAddress);
    store.SetDword(kLineKey, "Port", port);
    store.SetDword(kLineKey, "CloudFallBack", 0);
  }

  // Starts the simulator with `args` and points line 0 at it.
  void StartPhone(std::vector<std::string> args, const LineAddress& address = {"IPADDRESS", "", "127.0.0.1"}) {
    ASSERT_TRUE(m_phone.Start(std::move(args)));
    ConfigureLine(address, m_phone.port());
  }

  // Initialises the runtime and opens line 0 as its owner.
  void OpenLine() {
    DWORD devices = 0;
    DWORD version = TAPI_CURRENT_VERSION;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    ASSERT_EQ(lineInitializeExA(&m_app, nullptr, nullptr, "wifi line test", &devices, &version, &params), 0);
    ASSERT_EQ(devices, 1u);
    DWORD apiVersion = 0;
    LINEEXTENSIONID extension{};
    ASSERT_EQ(lineNegotiateAPIVersion(m_app, 0, TAPI_VERSION1_4, TAPI_CURRENT_VERSION, &apiVersion, &extension), 0);
    ASSERT_EQ(lineOpenA(m_app, 0, &m_line, apiVersion, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                        nullptr),
              0);
  }

  // Takes the first message, earlier passed over ones first, that matches;
  // a default message (and a test failure) when none does within `timeout`.
  // Messages passed over stay for later waits, so their order between
  // different waits does not matter.
  template <typename Match>
  LINEMESSAGE WaitFor(Match match, std::chrono::milliseconds timeout = 5s) {
    for (auto it = m_backlog.begin(); it != m_backlog.end(); ++it) {
      if (match(*it)) {
        const LINEMESSAGE found = *it;
        m_backlog.erase(it);
        return found;
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      LINEMESSAGE message{};
      if (lineGetMessage(m_app, &message, 50) == 0) {
        if (match(message)) return message;
        m_backlog.push_back(message);
      }
    }
    ADD_FAILURE() << "expected message did not arrive";
    return LINEMESSAGE{};
  }

  // The result LINE_REPLY carries for `request`.
  LONG WaitForReply(LONG request, std::chrono::milliseconds timeout = 5s) {
    const LINEMESSAGE reply = WaitFor(
        [&](const LINEMESSAGE& m) { return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request); },
        timeout);
    return static_cast<LONG>(reply.dwParam2);
  }

  bool WaitForState(HCALL call, DWORD state, std::chrono::milliseconds timeout = 5s) {
    const LINEMESSAGE message = WaitFor(
        [&](const LINEMESSAGE& m) {
          return m.dwMessageID == LINE_CALLSTATE && (call == 0 || m.hDevice == call) && m.dwParam1 == state;
        },
        timeout);
    return message.dwMessageID == LINE_CALLSTATE;
  }

  // A text of the call's information, in single-byte form.
  std::string CallText(HCALL call, DWORD LINECALLINFO::*size, DWORD LINECALLINFO::*offset) {
    std::vector<unsigned char> buffer(4096);
    auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
    info->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (lineGetCallInfoA(call, info) != 0 || info->*size == 0) return {};
    return std::string(reinterpret_cast<const char*>(buffer.data() + info->*offset));
  }

  // The line's status flags through the runtime; *reason gets the text of the
  // device-specific part (why the last dial or the link failed).
  DWORD LineStatus(std::string* reason) {
    std::vector<unsigned char> buffer(512);
    auto* status = reinterpret_cast<LINEDEVSTATUS*>(buffer.data());
    status->dwTotalSize = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(lineGetLineDevStatusA(m_line, status), 0);
    reason->clear();
    if (status->dwDevSpecificSize != 0) {
      reason->assign(reinterpret_cast<const char*>(buffer.data() + status->dwDevSpecificOffset));
    }
    return status->dwDevStatusFlags;
  }

  // Waits until the line's status tells `reason`; the last text seen.
  std::string WaitForReason(const std::string& reason, std::chrono::milliseconds timeout = 5s) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (LineStatus(&seen), seen != reason && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return seen;
  }

  PhoneSimProcess m_phone;
  HLINEAPP m_app = 0;
  HLINE m_line = 0;
  std::vector<LINEMESSAGE> m_backlog;  // taken from the queue, not yet matched
};

}  // namespace wifiline

// Lines that come and go while telephonyd runs, seen by applications in
// this process attached to it (and by one that hosts the providers itself): a line added to the store is offered with
// LINE_CREATE and can be opened; a line taken away closes under the
// application (LINE_CLOSE), goes with LINE_REMOVE, and its handle fails
// from then on while the other lines work on. A provider added with tapictl
// is loaded and its lines offered; taken off again, its lines go the same
// way and it is unloaded.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/run_program.h"
#include "support/telephony_daemon.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"
#include "telephony/telephony_status.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kLinesKey = "Software\\Zentavrix\\TestLines";

class TelephonydLineChangesTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    DWORD id = 0;
    ASSERT_EQ(lineAddProvider("test_provider.tsp", nullptr, &id), 0);
    SetLineCount(1);
    testsupport::ProgramOptions options;
    options.environment["TEST_PROVIDER_LINES_KEY"] = kLinesKey;
    ASSERT_TRUE(m_daemon.Start({}, options));
    ::setenv("ZENTAVRIX_TELEPHONY", "server", 1);
  }

  void TearDown() override {
    for (HLINEAPP app : m_apps) lineShutdown(app);
    ::unsetenv("ZENTAVRIX_TELEPHONY");
    EXPECT_EQ(m_daemon.Stop().exitCode, 0);
  }

  // As the line tools do: the provider's line count in the store.
  static void SetLineCount(DWORD count) {
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath(kLinesKey), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(kLinesKey, "NumLines", count), platform::kErrorSuccess);
  }

  // The provider's lines by their own numbers, in its order, written at
  // once as the configuration window saves its list.
  static void SetLines(const std::string& numbers) {
    platform::RegistryStore store;
    const uint32_t written = store.WriteTransaction([&] {
      const uint32_t named = store.SetString(kLinesKey, "LineNumbers", numbers);
      const auto count = static_cast<DWORD>((numbers.size() + 1) / 2);
      return named != platform::kErrorSuccess ? named : store.SetDword(kLinesKey, "NumLines", count);
    });
    ASSERT_EQ(written, platform::kErrorSuccess);
  }

  HLINEAPP Attach(DWORD* devices) {
    HLINEAPP app = 0;
    DWORD version = TAPI_CURRENT_VERSION;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    EXPECT_EQ(lineInitializeExA(&app, nullptr, nullptr, "changes", devices, &version, &params), 0);
    m_apps.push_back(app);
    return app;
  }

  // The next message `id` of `app` within 10 s (others before it are passed over).
  static testing::AssertionResult Receives(HLINEAPP app, DWORD id, LINEMESSAGE* message) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<DWORD> seen;
    while (std::chrono::steady_clock::now() < deadline) {
      if (lineGetMessage(app, message, 200) == 0) {
        if (message->dwMessageID == id) return testing::AssertionSuccess();
        seen.push_back(message->dwMessageID);
      }
    }
    return testing::AssertionFailure() << "no message " << id << "; saw " << testing::PrintToString(seen);
  }

  static LONG Open(HLINEAPP app, DWORD device, HLINE* line) {
    return lineOpenA(app, device, line, TAPI_CURRENT_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                     LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
  }

  // The test provider keeps no line status: a handle the host still knows
  // gets LINEERR_OPERATIONUNAVAIL, one it forgot LINEERR_INVALLINEHANDLE.
  static LONG Status(HLINE line) {
    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof(status);
    return lineGetLineDevStatusA(line, &status);
  }

  testsupport::TelephonyDaemon m_daemon;
  std::vector<HLINEAPP> m_apps;
};

TEST_F(TelephonydLineChangesTest, AnAddedLineIsOfferedAndARemovedOneClosesUnderItsApplication) {
  DWORD devices = 0;
  const HLINEAPP first = Attach(&devices);
  ASSERT_EQ(devices, 1u);
  const HLINEAPP second = Attach(&devices);
  HLINE line0 = 0;
  ASSERT_EQ(Open(first, 0, &line0), 0);

  SetLineCount(2);
  LINEMESSAGE message{};
  for (HLINEAPP app : {first, second}) {
    ASSERT_TRUE(Receives(app, LINE_CREATE, &message));
    EXPECT_EQ(message.dwParam1, 1u) << "the new line's device identifier";
  }
  DWORD version = 0;
  EXPECT_EQ(lineNegotiateAPIVersion(second, 1, 0x00010004, TAPI_CURRENT_VERSION, &version, nullptr), 0);
  HLINE line1 = 0;
  ASSERT_EQ(Open(second, 1, &line1), 0);
  EXPECT_EQ(Status(line1), LINEERR_OPERATIONUNAVAIL);

  SetLineCount(1);
  ASSERT_TRUE(Receives(second, LINE_CLOSE, &message));
  EXPECT_EQ(message.hDevice, line1);
  for (HLINEAPP app : {first, second}) {
    ASSERT_TRUE(Receives(app, LINE_REMOVE, &message));
    EXPECT_EQ(message.dwParam1, 1u);
  }
  EXPECT_EQ(Status(line1), LINEERR_INVALLINEHANDLE);
  HCALL call = 0;
  EXPECT_EQ(lineMakeCallA(line1, &call, "123", 0, nullptr), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(lineClose(line1), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(Open(second, 1, &line1), LINEERR_NODEVICE);
  EXPECT_EQ(Status(line0), LINEERR_OPERATIONUNAVAIL) << "the line that stays is untouched";

  // Added again, it comes back under its identifier.
  SetLineCount(2);
  ASSERT_TRUE(Receives(first, LINE_CREATE, &message));
  EXPECT_EQ(message.dwParam1, 1u);
  ASSERT_EQ(Open(first, 1, &line1), 0);
  EXPECT_EQ(lineMakeCallA(line1, &call, "123", 0, nullptr) > 0, true);
  ASSERT_TRUE(Receives(first, LINE_REPLY, &message));
  EXPECT_EQ(message.dwParam2, 0u) << "the call on the line that came back was placed";
}

// The provider counts its lines by position: taking the middle one moves
// the last up a place in its list. The applications keep their device
// identifiers: the middle one goes, the last works on under its own.
TEST_F(TelephonydLineChangesTest, ALineTakenFromTheMiddleGoesAndTheLinesAfterItKeepTheirIdentifiers) {
  DWORD devices = 0;
  const HLINEAPP first = Attach(&devices);
  const HLINEAPP second = Attach(&devices);
  SetLines("0 1 2");
  LINEMESSAGE message{};
  for (DWORD added : {1u, 2u}) {
    ASSERT_TRUE(Receives(first, LINE_CREATE, &message));
    EXPECT_EQ(message.dwParam1, added);
  }
  HLINE line1 = 0;
  HLINE line2 = 0;
  ASSERT_EQ(Open(first, 1, &line1), 0);
  ASSERT_EQ(Open(first, 2, &line2), 0);

  SetLines("0 2");
  ASSERT_TRUE(Receives(first, LINE_CLOSE, &message));
  EXPECT_EQ(message.hDevice, line1);
  for (HLINEAPP app : {first, second}) {
    ASSERT_TRUE(Receives(app, LINE_REMOVE, &message));
    EXPECT_EQ(message.dwParam1, 1u) << "the middle line goes";
  }
  EXPECT_EQ(Status(line1), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(Status(line2), LINEERR_OPERATIONUNAVAIL) << "the last line stays open";
  std::vector<unsigned char> bytes(1024);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
  caps->dwTotalSize = static_cast<DWORD>(bytes.size());
  ASSERT_EQ(lineGetDevCapsA(second, 2, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwPermanentLineID & 0xFFFF, 2u) << "device 2 is still the line it was";
  EXPECT_EQ(lineGetDevCapsA(second, 1, TAPI_CURRENT_VERSION, 0, caps), LINEERR_NODEVICE);
  HCALL call = 0;
  ASSERT_GT(lineMakeCallA(line2, &call, "123", 0, nullptr), 0);
  ASSERT_TRUE(Receives(first, LINE_REPLY, &message));
  EXPECT_EQ(message.dwParam2, 0u) << "a call is placed on the line that moved up";
}

// An application that hosts the providers itself (no telephonyd) sees lines
// come and go just the same.
TEST_F(TelephonydLineChangesTest, AnApplicationHostingTheProvidersItselfSeesLinesComeAndGo) {
  ::setenv("ZENTAVRIX_TELEPHONY", "embedded", 1);
  ::setenv("TEST_PROVIDER_LINES_KEY", kLinesKey, 1);
  DWORD devices = 0;
  const HLINEAPP app = Attach(&devices);
  ASSERT_EQ(devices, 1u);
  SetLineCount(2);
  LINEMESSAGE message{};
  ASSERT_TRUE(Receives(app, LINE_CREATE, &message));
  EXPECT_EQ(message.dwParam1, 1u);
  HLINE line1 = 0;
  ASSERT_EQ(Open(app, 1, &line1), 0);
  SetLineCount(1);
  ASSERT_TRUE(Receives(app, LINE_CLOSE, &message));
  EXPECT_EQ(message.hDevice, line1);
  ASSERT_TRUE(Receives(app, LINE_REMOVE, &message));
  EXPECT_EQ(message.dwParam1, 1u);
  EXPECT_EQ(Status(line1), LINEERR_INVALLINEHANDLE);
  for (HLINEAPP attached : m_apps) lineShutdown(attached);
  m_apps.clear();
  ::unsetenv("TEST_PROVIDER_LINES_KEY");
}

TEST_F(TelephonydLineChangesTest, AProviderAddedIsLoadedAndOneTakenOffIsUnloaded) {
  DWORD devices = 0;
  const HLINEAPP app = Attach(&devices);
  ASSERT_EQ(devices, 1u);
  HLINE line0 = 0;
  ASSERT_EQ(Open(app, 0, &line0), 0);
  auto tapictl = [](const std::vector<std::string>& args) {
    return testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), args);
  };

  const testsupport::ProgramResult added = tapictl({"providers", "add", "test_provider_unhold.tsp"});
  ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
  LINEMESSAGE message{};
  ASSERT_TRUE(Receives(app, LINE_CREATE, &message));
  EXPECT_EQ(message.dwParam1, 1u) << "the new provider's line follows the lines there are";
  HLINE line1 = 0;
  ASSERT_EQ(Open(app, 1, &line1), 0);
  HCALL call = 0;
  ASSERT_GT(lineMakeCallA(line1, &call, "123", 0, nullptr), 0);
  ASSERT_TRUE(Receives(app, LINE_REPLY, &message));
  EXPECT_EQ(message.dwParam2, 0u) << "a call is placed on the new provider's line";

  const testsupport::ProgramResult removed = tapictl({"providers", "remove", "test_provider_unhold.tsp"});
  ASSERT_EQ(removed.exitCode, 0) << testing::PrintToString(removed);
  ASSERT_TRUE(Receives(app, LINE_CLOSE, &message));
  EXPECT_EQ(message.hDevice, line1);
  ASSERT_TRUE(Receives(app, LINE_REMOVE, &message));
  EXPECT_EQ(message.dwParam1, 1u);
  LINECALLSTATUS callStatus{};
  callStatus.dwTotalSize = sizeof(callStatus);
  EXPECT_EQ(lineGetCallStatus(call, &callStatus), LINEERR_INVALCALLHANDLE) << "the call went with its line";
  EXPECT_EQ(Status(line1), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(Open(app, 1, &line1), LINEERR_NODEVICE);
  EXPECT_EQ(Status(line0), LINEERR_OPERATIONUNAVAIL);
  telephony::TelephonyStatus status;
  ASSERT_EQ(telephony::GetTelephonyStatus(&status), 0);
  ASSERT_EQ(status.providers.size(), 1u) << "the one taken off is gone";
  EXPECT_EQ(status.providers[0].fileName, "test_provider.tsp");
  EXPECT_EQ(status.lines.size(), 1u);
}

}  // namespace

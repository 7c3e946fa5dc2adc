// An application of telephonyd whose daemon is killed: what it is told
// (its outstanding request completed, its line closed, a new initialisation
// asked for), and that it keeps to the daemon when it initialises again.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "runtime_fixture.h"
#include "telephony/telephony_status.h"

namespace {

class LostDaemonTest : public TelephonyTest {
 protected:
  LostDaemonTest() : TelephonyTest(Host::Daemon) {}

  // kill -9, then collects what is left of it.
  void KillDaemon() {
    ASSERT_EQ(::kill(m_daemon.pid(), SIGKILL), 0);
    m_daemon.Stop();
  }

  static LONG InitializeApp(HLINEAPP* app) {
    DWORD devices = 0;
    DWORD version = TAPI_CURRENT_VERSION;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    return lineInitializeExA(app, nullptr, nullptr, "lost", &devices, &version, &params);
  }
};

TEST_F(LostDaemonTest, TheApplicationIsToldToInitialiseAgainAndThenKeepsToTheDaemon) {
  AddProvider("test_provider.tsp");
  // Served because a daemon answers, not because server mode is forced.
  ::unsetenv("ZENTAVRIX_TELEPHONY");
  const HLINEAPP app = Initialize();
  constexpr DWORD_PTR kInstance = 0x77;
  HLINE line = 0;
  ASSERT_EQ(lineOpenA(app, 0, &line, 0x00020000, 0, kInstance, LINECALLPRIVILEGE_OWNER,
                      LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
            0);

  // A request the provider took and never completes is outstanding when the daemon goes.
  HCALL silent = 0;
  const LONG requestId = lineMakeCallA(line, &silent, "*silent", 0, nullptr);
  ASSERT_GT(requestId, 0);

  KillDaemon();
  std::vector<LINEMESSAGE> before;
  const LINEMESSAGE closed =
      WaitFor(app, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CLOSE; }, 5000, &before);
  std::vector<LINEMESSAGE> replies;
  std::copy_if(before.begin(), before.end(), std::back_inserter(replies),
               [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_REPLY; });
  ASSERT_EQ(replies.size(), 1u) << "the outstanding request is completed once, before its line closes";
  EXPECT_EQ(replies[0].dwParam1, static_cast<DWORD_PTR>(requestId));
  EXPECT_EQ(static_cast<LONG>(replies[0].dwParam2), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(replies[0].dwCallbackInstance, kInstance);
  EXPECT_EQ(closed.hDevice, line);
  EXPECT_EQ(closed.dwCallbackInstance, kInstance);
  const LINEMESSAGE reinit =
      WaitFor(app, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE; });
  EXPECT_EQ(reinit.dwParam1, LINEDEVSTATE_REINIT);
  EXPECT_EQ(reinit.dwParam2, 0u);
  EXPECT_EQ(reinit.hDevice, 0u);
  HCALL call = 0;
  EXPECT_EQ(lineMakeCallA(line, &call, "5550100", 0, nullptr), LINEERR_REINIT);

  ASSERT_EQ(lineShutdown(app), 0);
  m_apps.clear();
  // No daemon now: an error, not the providers loaded into this process.
  HLINEAPP again = 0;
  EXPECT_EQ(InitializeApp(&again), LINEERR_OPERATIONFAILED);

  StartHost();
  ASSERT_EQ(InitializeApp(&again), 0);
  m_apps.push_back(again);
  telephony::TelephonyStatus status;
  ASSERT_EQ(telephony::GetTelephonyStatus(&status), 0);
  EXPECT_EQ(status.mode, "server");
}

}  // namespace

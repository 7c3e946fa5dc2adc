#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/telephony_daemon.h"
#include "support/temp_root.h"
#include "telephony/tapi_application.h"

// Where the providers run: in the test's process, or in telephonyd.
enum class Host { Embedded, Daemon };
std::string HostName(const testing::TestParamInfo<Host>& info);
// Daemon when ZENTAVRIX_TEST_TELEPHONY_HOST is "daemon" (a second run of
// tests written for one host), else Embedded.
Host HostFromEnvironment();

// A system root with the test provider listed, its call record in the root,
// and helpers to read an application's messages. With Host::Daemon the
// first Initialize starts telephonyd (after the test has listed its
// providers and set the test provider's variables) and the applications
// reach it over its socket.
class TelephonyTest : public testsupport::SystemRootTest {
 protected:
  explicit TelephonyTest(Host host = HostFromEnvironment());
  ~TelephonyTest() override;

  // With Host::Daemon: starts telephonyd unless it runs (Initialize does
  // so first); to be called once the test has listed its providers and set
  // the test provider's variables. Nothing to do for Host::Embedded.
  void StartHost();
  // Lets the host end its providers: the daemon is stopped (the runtime
  // of an embedded host ends with its last application already).
  void StopHost();

  // Adds a provider by file name and returns its permanent identifier.
  DWORD AddProvider(const std::string& fileName);

  // Points the provider folder at a folder of the root holding copies of
  // the test provider under `fileNames` (each copy loads as a provider of its own).
  void UseProviderCopies(const std::vector<std::string>& fileNames);

  // Initialises an application named `name`; fails the test on error.
  HLINEAPP Initialize(DWORD* numDevs = nullptr, HANDLE* event = nullptr, const char* name = "test");

  // Takes messages until one satisfies `match` (returned) or `timeoutMs`
  // passes (the test fails). Messages passed over are kept in `*skipped`.
  LINEMESSAGE WaitFor(HLINEAPP app, const std::function<bool(const LINEMESSAGE&)>& match,
                      unsigned timeoutMs = 5000, std::vector<LINEMESSAGE>* skipped = nullptr);

  // The provider's record of calls, one entry per line.
  std::vector<std::string> ProviderLog() const;

  std::string m_logPath;
  std::vector<HLINEAPP> m_apps;  // shut down at the end of the test
  Host m_host;
  testsupport::TelephonyDaemon m_daemon;
};

// The same application-function tests for both hosts.
class HostedTelephonyTest : public TelephonyTest, public testing::WithParamInterface<Host> {
 protected:
  HostedTelephonyTest() : TelephonyTest(GetParam()) {}
};

// Predicates for WaitFor.
std::function<bool(const LINEMESSAGE&)> IsReply(LONG requestId);
std::function<bool(const LINEMESSAGE&)> IsCallState(HCALL call, DWORD state);

/*
 * Implements the telephony fixture. The constructor points the test provider's call record into
 * the fixture's root and sets embedded or server mode in the environment. The destructor shuts
 * down every application left in m_apps, stops the daemon and clears each variable the tests set,
 * so nothing leaks into the next test in the same process. Initialize starts the host first, so
 * providers and variables must be set before a test's first Initialize. WaitFor polls
 * lineGetMessage in 50 ms slices until a predicate matches or the deadline passes. IsReply and
 * IsCallState build the common predicates. ProviderLog rereads the whole file on each call, so
 * tests can poll it for entries written by other threads or processes.
 */
#include "runtime_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Gives the suffix for each parameterised instance, for example "Hosts/RuntimeTest.X/Daemon".
std::string HostName(const testing::TestParamInfo<Host>& info) {
  return info.param == Host::Embedded ? "Embedded" : "Daemon";
}

Host HostFromEnvironment() {
  const char* host = std::getenv("ZENTAVRIX_TEST_TELEPHONY_HOST");
  // An unset variable or any value other than exactly "daemon" gives Embedded.
  return host != nullptr && std::string(host) == "daemon" ? Host::Daemon : Host::Embedded;
}

// m_root belongs to the base class, which is constructed before this body, so the log path inside
// it already exists as a place.
TelephonyTest::TelephonyTest(Host host) : m_host(host) {
  m_logPath = (m_root.path() / "provider.log").string();
  ::setenv("TEST_PROVIDER_LOG", m_logPath.c_str(), 1);
  ::setenv("ZENTAVRIX_TELEPHONY", host == Host::Daemon ? "server" : "embedded", 1);
}

TelephonyTest::~TelephonyTest() {
  // Return values are ignored: tests that shut an application down themselves are expected to take
  // it out of m_apps first.
  for (HLINEAPP app : m_apps) {
    lineShutdown(app);
  }
  // Applications go before the host, so the daemon is stopped only once no application is using
  // it.
  StopHost();
  ::unsetenv("ZENTAVRIX_TELEPHONY");
  // Every variable that a test may set; a new one must be added here or it carries over into later
  // tests.
  for (const char* name :
       {"TEST_PROVIDER_LOG", "TEST_PROVIDER_LINES", "TEST_PROVIDER_RING", "TEST_PROVIDER_RING_CALLED",
        "TEST_PROVIDER_LINE_NAME", "TEST_PROVIDER_CHATTER", "TEST_PROVIDER_FAIL_INSTALL",
        "TEST_PROVIDER_DIALOG_FILE", "TEST_PROVIDER_SLOW_ID", "TEST_PROVIDER_SHUTDOWN_MS",
        "TEST_PROVIDER_UNSTATED_VERSION", "TEST_PROVIDER_INFO_FIRST"}) {
    ::unsetenv(name);
  }
}

DWORD TelephonyTest::AddProvider(const std::string& fileName) {
  DWORD id = 0;
  EXPECT_EQ(lineAddProvider(fileName.c_str(), nullptr, &id), 0) << fileName;
  return id;
}

void TelephonyTest::UseProviderCopies(const std::vector<std::string>& fileNames) {
  // Copies go into the root's own folder, so they disappear with the root.
  const std::filesystem::path folder = m_root.path() / "modules";
  std::filesystem::create_directories(folder);
  const std::filesystem::path built =
      std::filesystem::path(std::getenv("ZENTAVRIX_MODULE_PATH")) / "test_provider.tsp";
  for (const std::string& name : fileNames) {
    // copy_file throws if the target already exists, so each name can be used only once per test.
    std::filesystem::copy_file(built, folder / name);
  }
  ::setenv("ZENTAVRIX_MODULE_PATH", folder.c_str(), 1);
}

void TelephonyTest::StopHost() {
  // A daemon that is not running is left alone; one that is running must exit with code 0, and its
  // result is printed otherwise.
  if (m_daemon.Running()) {
    const testsupport::ProgramResult stopped = m_daemon.Stop();
    EXPECT_EQ(stopped.exitCode, 0) << testing::PrintToString(stopped);
  }
}

void TelephonyTest::StartHost() {
  // Initialize calls this on every call, so only the first one in a test starts the daemon.
  if (m_host == Host::Daemon && !m_daemon.Running()) {
    EXPECT_TRUE(m_daemon.Start()) << "telephonyd did not start";
  }
}

HLINEAPP TelephonyTest::Initialize(DWORD* numDevs, HANDLE* event, const char* name) {
  StartHost();
  HLINEAPP app = 0;
  DWORD devices = 0;
  DWORD version = TAPI_CURRENT_VERSION;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  // A failure is recorded but the handle is still kept in m_apps and returned.
  EXPECT_EQ(lineInitializeExA(&app, nullptr, nullptr, name, &devices, &version, &params), 0);
  m_apps.push_back(app);
  if (numDevs != nullptr) *numDevs = devices;
  // With the event option, the handle to wait on comes back inside params.
  if (event != nullptr) *event = params.Handles.hEvent;
  return app;
}

LINEMESSAGE TelephonyTest::WaitFor(HLINEAPP app, const std::function<bool(const LINEMESSAGE&)>& match,
                                   unsigned timeoutMs, std::vector<LINEMESSAGE>* skipped) {
  // Each poll waits up to 50 ms, so the default 5000 ms allows about 100 polls and overshoots the
  // deadline by at most one slice.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    LINEMESSAGE message{};
    // Any non-zero result, including an invalid application, only counts as one more empty poll
    // until the deadline.
    if (lineGetMessage(app, &message, 50) != 0) {
      continue;
    }
    if (match(message)) {
      return message;
    }
    if (skipped != nullptr) skipped->push_back(message);
  }
  // On time-out the test fails but goes on with a zeroed message, so the fields a caller reads
  // afterwards are all 0.
  ADD_FAILURE() << "expected message did not arrive";
  return LINEMESSAGE{};
}

std::vector<std::string> TelephonyTest::ProviderLog() const {
  std::vector<std::string> lines;
  std::ifstream file(m_logPath);
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::function<bool(const LINEMESSAGE&)> IsReply(LONG requestId) {
  // Matches the reply to one request: dwParam1 carries the request identifier, widened to
  // DWORD_PTR for the comparison.
  return [requestId](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD_PTR>(requestId);
  };
}

std::function<bool(const LINEMESSAGE&)> IsCallState(HCALL call, DWORD state) {
  // hDevice holds the call handle in a call-state message, and dwParam1 holds the state.
  return [call, state](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLSTATE && m.hDevice == call && m.dwParam1 == state;
  };
}

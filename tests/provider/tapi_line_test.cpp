/*
 * Tests TapiLine by recording what it sends through the event and completion callbacks that TAPI
 * gives a provider. OpenLine stores a line's settings in the temporary registry, builds the line,
 * points the callbacks at the global recorder, and loads and opens the line. Each test then dials,
 * drops or feeds phone events and compares the recorded call states, completions and events.
 * Application mode uses a helper program that writes its arguments to the file named by
 * ZX_ARGS_OUT, cloud mode uses a recording push sender, and WiFi mode talks to a PhoneWirePeer on
 * the loopback address. Further tests cover call object lifetimes, repeated states, settings that
 * move between registry keys, and which modes open.
 */
#include "provider/tapi_line.h"

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "provider/android_provider.h"
#include "provider/application_mode.h"
#include "support/eventually.h"
#include "support/phone_wire_peer.h"
#include "support/temp_root.h"
#include "telephony/locations.h"

namespace {

using namespace std::chrono_literals;

// One call of TAPI's event procedure, with the three parameters kept raw. Their meaning depends on
// `message`: for LINE_CALLSTATE, param1 is the state and param3 the media mode.
struct Event {
  HTAPILINE htLine;
  HTAPICALL htCall;
  DWORD message;
  DWORD_PTR param1;
  DWORD_PTR param2;
  DWORD_PTR param3;
};

// What TAPI received through the two callbacks. The callbacks are plain
// function pointers, so the test's recorder is reached through a global.
class Recorder {
 public:
  // Every addition wakes WaitForCallStates, which sleeps on the same condition variable.
  void AddEvent(const Event& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  void AddCompletion(DRV_REQUESTID id, LONG result) {
    std::lock_guard lock(m_mutex);
    m_completions.emplace_back(id, result);
    m_changed.notify_all();
  }
  std::vector<Event> Events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<std::pair<DRV_REQUESTID, LONG>> Completions() {
    std::lock_guard lock(m_mutex);
    return m_completions;
  }
  // Call states sent with LINE_CALLSTATE, in order.
  std::vector<DWORD> CallStates() {
    // Filters a copy taken under the lock, so it can run while the line still reports from another
    // thread.
    std::vector<DWORD> states;
    for (const Event& e : Events()) {
      if (e.message == LINE_CALLSTATE) states.push_back(static_cast<DWORD>(e.param1));
    }
    return states;
  }
  // Call states sent with LINE_CALLSTATE for the call TAPI knows as `htCall`.
  std::vector<DWORD> CallStatesOf(HTAPICALL htCall) {
    std::vector<DWORD> states;
    for (const Event& e : Events()) {
      if (e.message == LINE_CALLSTATE && e.htCall == htCall) states.push_back(static_cast<DWORD>(e.param1));
    }
    return states;
  }
  bool WaitForCallState(HTAPICALL htCall, DWORD state, std::chrono::milliseconds timeout) {
    // Polls through Eventually rather than the condition variable, and is true once `state`
    // appears anywhere in that call's history.
    return testsupport::Eventually(
        [&] {
          const std::vector<DWORD> states = CallStatesOf(htCall);
          return std::find(states.begin(), states.end(), state) != states.end();
        },
        timeout);
  }
  bool WaitForCallStates(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Loops because a wakeup may come from any event or completion, not only a call state.
    // CallStates takes the lock itself, so the lock here covers only the wait.
    while (CallStates().size() < count) {
      std::unique_lock lock(m_mutex);
      if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
    return true;
  }

  // Set by the dialog-instance event: a copy of the request block.
  std::vector<char> dialogBlock;
  TUISPICREATEDIALOGINSTANCEPARAMS dialogParams{};
  std::u16string dialogLibrary;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
  std::vector<std::pair<DRV_REQUESTID, LONG>> m_completions;
};

// Set in SetUp and cleared in TearDown only after the line is destroyed, so a callback made while
// the line shuts down still finds a recorder.
Recorder* g_recorder = nullptr;
// The handle this fake TAPI gives back for a dialog instance; the line must store it.
const HTAPIDIALOGINSTANCE kTapiDialogInstance = reinterpret_cast<HTAPIDIALOGINSTANCE>(0x4711);

// Plays TAPI for the two messages that expect an answer written back, then records every message.
void RecordEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                 DWORD_PTR param3) {
  if (message == LINE_NEWCALL) {
    // TAPI answers a new call by writing its own handle where parameter 2 points.
    *reinterpret_cast<HTAPICALL*>(param2) = reinterpret_cast<HTAPICALL>(0xCA11);
  }
  // param1 points at the request. Its block (dwSize bytes at lpParams) and library name are saved,
  // and htDlgInst is written so the line learns TAPI's handle for the dialog.
  if (message == LINE_CREATEDIALOGINSTANCE) {
    auto* params = reinterpret_cast<TUISPICREATEDIALOGINSTANCEPARAMS*>(param1);
    const char* block = static_cast<const char*>(params->lpParams);
    g_recorder->dialogBlock.assign(block, block + params->dwSize);
    g_recorder->dialogParams = *params;
    g_recorder->dialogLibrary = params->lpszUIDLLName;
    params->htDlgInst = kTapiDialogInstance;
  }
  g_recorder->AddEvent({htLine, htCall, message, param1, param2, param3});
}

void RecordCompletion(DRV_REQUESTID id, LONG result) {
  g_recorder->AddCompletion(id, result);
}

// Accepts or refuses pushes and remembers what it was asked to send.
class RecordingPushSender : public ICloudPushSender {
 public:
  explicit RecordingPushSender(bool accept, std::vector<std::string>* numbers)
      : m_accept(accept), m_numbers(numbers) {}
  // Records "UserID:number", for example "user-9:0301234567", and returns the fixed answer.
  // LastStatus is the text the line puts after "the cloud push failed: ".
  bool SendPush(const LineConfiguration& configuration, const std::string& number) override {
    m_numbers->push_back(configuration.getPushSettings().UserID + ":" + number);
    return m_accept;
  }
  std::string LastStatus() const override { return m_accept ? "sent" : "Connection failed: NotRegistered"; }

 private:
  bool m_accept;
  std::vector<std::string>* m_numbers;
};

// Distinct fake handles, so each recorded event can be checked for the one it should carry.
const HTAPILINE kHtLine = reinterpret_cast<HTAPILINE>(0x100);
const HTAPICALL kHtCall = reinterpret_cast<HTAPICALL>(0x200);
const HPROVIDER kProviderHandle = reinterpret_cast<HPROVIDER>(0x300);

class TapiLineTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    g_recorder = &m_recorder;
    platform::RegistryStore store;
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    // The location added here has city code 030, which is what turns "1234567" into "0301234567"
    // in later tests.
    ASSERT_EQ(initConfigStore(3), 1);
    DWORD location = 0;
    ASSERT_EQ(telephony::AddLocation("Berlin", "49", "030", &location), 0);
    ASSERT_EQ(telephony::SetCurrentLocation(location), 0);
    m_argsFile = m_root.path() / "args.bin";
    // The helper program writes its arguments to this file, and the line passes the environment on
    // to it.
    ASSERT_EQ(setenv("ZX_ARGS_OUT", m_argsFile.c_str(), 1), 0);
  }
  void TearDown() override {
    // The line goes before the global is cleared, because its threads may still report through
    // RecordEvent.
    m_line.reset();
    g_recorder = nullptr;
  }

  // A line with internal identifier 0 whose stored settings `configure` sets.
  TapiLine& OpenLine(int mode, const std::function<void(LineConfiguration&)>& configure = {}) {
    // Every test dials with these settings: the line sends caller ID "0301111" named "Office" and
    // removes a leading "0" from dialled numbers.
    LineConfiguration stored(0);
    stored.setConnectionMode(mode);
    stored.setOutCallerID("0301111");
    stored.setOutCallerIDName("Office");
    stored.setRemoveOutPrefix("0");
    if (configure) configure(stored);
    stored.SaveToRegistry();

    // Handles and both callbacks are set before LoadConfiguration reads the stored settings, and
    // LineOpen must return 0.
    m_line = std::make_unique<TapiLine>(nullptr, nullptr, 12, 12, kHtLine);
    m_line->setProviderHandle(kProviderHandle);
    m_line->setEventProc(&RecordEvent);
    m_line->setCompletitionProc(&RecordCompletion);
    m_line->LoadConfiguration();
    EXPECT_EQ(m_line->LineOpen(), 0);
    return *m_line;
  }

  // The arguments the helper program recorded, once it has written them.
  std::vector<std::string> RecordedArguments(std::size_t expected) {
    std::vector<std::string> arguments;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(m_argsFile, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      arguments.clear();
      std::size_t start = 0;
      for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(bytes.substr(start, end - start));
      }
      if (arguments.size() >= expected) break;
      std::this_thread::sleep_for(20ms);
    }
    return arguments;
  }

  static std::string HelperPath() { return testsupport::BuiltProgram("zx_print_args").string(); }

  Recorder m_recorder;
  std::unique_ptr<TapiLine> m_line;
  std::filesystem::path m_argsFile;
};

TEST_F(TapiLineTest, ApplicationModeStartsTheProgramWithTheNumberWithoutAShellAndShowsDiallingForOneSecond) {
  TapiLine& line = OpenLine(kConnectionModeApplication, [](LineConfiguration& c) {
    // The pattern "-call # --again=#" is split on spaces and each # takes the whole number, so one
    // dial yields three arguments.
    c.setAppSettings({HelperPath(), "-call # --again=#", false});
  });
  HDRVCALL hdCall = nullptr;
  const auto dialled = std::chrono::steady_clock::now();
  // Filtered to 0(030)12;3#: the prefix "0" goes, then the city code comes in front.
  EXPECT_TRUE(line.MakeCall(41, kHtCall, &hdCall, "0 (030) 12;3#"));

  // Worked through: "0(030)12;3#" loses its "0" prefix to become "(030)12;3#", and with 030 in
  // front it is "030(030)12;3#". The number's own trailing # stays as it is.
  EXPECT_EQ(RecordedArguments(2),
            (std::vector<std::string>{"-call", "030(030)12;3#", "--again=030(030)12;3#"}));
  // The request completes with 0, and the driver's call handle is the address of the line's call
  // object.
  ASSERT_EQ(m_recorder.Completions(), (std::vector<std::pair<DRV_REQUESTID, LONG>>{{41, 0}}));
  EXPECT_EQ(hdCall, reinterpret_cast<HDRVCALL>(line.getCall().get()));
  // An outgoing call's caller texts come from the stored settings and its called text is the
  // number as dialled.
  const CallPartyTexts texts = line.getCall()->GetTexts();
  EXPECT_EQ(texts.CallerID, "0301111");
  EXPECT_EQ(texts.CallerIDName, "Office");
  EXPECT_EQ(texts.CalledID, "030(030)12;3#");
  EXPECT_EQ(line.getCall()->GetOrigin(), LINECALLORIGIN_OUTBOUND);

  // DIALING comes at once and IDLE about a second later; 900 ms leaves room for timer granularity.
  ASSERT_TRUE(m_recorder.WaitForCallStates(2, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - dialled, 900ms);
  EXPECT_EQ(m_recorder.CallStates(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_IDLE}));
  // Every event carries the handles TAPI gave MakeCall and the interactive voice media mode.
  for (const Event& e : m_recorder.Events()) {
    EXPECT_EQ(e.htLine, kHtLine);
    EXPECT_EQ(e.htCall, kHtCall);
    EXPECT_EQ(e.param3, LINEMEDIAMODE_INTERACTIVEVOICE);
  }
  EXPECT_FALSE(line.isCallPresent());
}

TEST_F(TapiLineTest, RunAsUserHandsTheRequestToTheUsersApplicationProcess) {
  TapiLine& line = OpenLine(kConnectionModeApplication, [](LineConfiguration& c) {
    c.setAppSettings({HelperPath(), " #", true});
  });
  HDRVCALL hdCall = nullptr;
  // Run as user: the line starts nothing itself but asks TAPI for a dialog instance, so the
  // request can run in the user's process.
  EXPECT_TRUE(line.MakeCall(7, kHtCall, &hdCall, "1234567"));

  const std::vector<Event> events = m_recorder.Events();
  ASSERT_FALSE(events.empty());
  // The request goes out on the provider handle with no call. hdDlgInst is the line's own address,
  // and the library is the provider's .tsp, so the answer can find its way back to this line.
  EXPECT_EQ(events[0].message, LINE_CREATEDIALOGINSTANCE);
  EXPECT_EQ(events[0].htLine, reinterpret_cast<HTAPILINE>(kProviderHandle));
  EXPECT_EQ(events[0].htCall, nullptr);
  EXPECT_EQ(m_recorder.dialogParams.dwRequestID, 7u);
  EXPECT_EQ(m_recorder.dialogParams.hdDlgInst, reinterpret_cast<HDRVDIALOGINSTANCE>(&line));
  EXPECT_EQ(m_recorder.dialogParams.dwSize, kAppRequestSize);
  EXPECT_TRUE(m_recorder.dialogLibrary.ends_with(u"/quorvanta.tsp"));
  EXPECT_EQ(line.getDialogInstance(), kTapiDialogInstance);
  EXPECT_EQ(m_recorder.Completions(), (std::vector<std::pair<DRV_REQUESTID, LONG>>{{7, 0}}));
  EXPECT_EQ(m_recorder.CallStates().at(0), LINECALLSTATE_DIALING);

  // Nothing ran in the provider's process; the user's process starts it from the block.
  EXPECT_FALSE(std::filesystem::exists(m_argsFile));
  // Doing what the user's process would with the copied block: the pattern " #" gives the single
  // argument "0301234567", with the city code added.
  ASSERT_TRUE(
      ExecuteApplicationInUserEnviroment(m_recorder.dialogBlock.data(), m_recorder.dialogBlock.size()));
  EXPECT_EQ(RecordedArguments(1), (std::vector<std::string>{"0301234567"}));
}

TEST_F(TapiLineTest, AProgramThatCannotStartFailsTheRequest) {
  TapiLine& line = OpenLine(kConnectionModeApplication, [&](LineConfiguration& c) {
    c.setAppSettings({(m_root.path() / "no-such-program").string(), " #", false});
  });
  HDRVCALL hdCall = nullptr;
  // When the program cannot start, the request fails with LINEERR_OPERATIONFAILED, no DIALING is
  // reported and no call is left present.
  EXPECT_FALSE(line.MakeCall(9, kHtCall, &hdCall, "1234567"));
  EXPECT_EQ(m_recorder.Completions(),
            (std::vector<std::pair<DRV_REQUESTID, LONG>>{{9, LINEERR_OPERATIONFAILED}}));
  EXPECT_TRUE(m_recorder.CallStates().empty());
  EXPECT_FALSE(line.isCallPresent());
}

TEST_F(TapiLineTest, CloudModeDialsThroughThePushSenderOnly) {
  struct Case {
    const char* name;
    bool haveSender;
    bool accept;
    const char* destination;
    LONG result;
    std::vector<std::string> pushes;
    const char* reason;  // the line's failure text afterwards
  };
  // "refused" shows that the sender's status is appended to the failure text. "abc" filters to
  // nothing, so no push is attempted. Without a sender, dialling fails before any push.
  const Case cases[] = {
      {"accepted", true, true, "1234567", 0, {"user-9:0301234567"}, ""},
      {"refused",
       true,
       false,
       "1234567",
       LINEERR_OPERATIONFAILED,
       {"user-9:0301234567"},
       "the cloud push failed: Connection failed: NotRegistered"},
      {"empty number", true, true, "abc", LINEERR_OPERATIONFAILED, {}, "the number has nothing to dial"},
      {"no push client",
       false,
       true,
       "1234567",
       LINEERR_OPERATIONFAILED,
       {},
       "the cloud push failed: no push sender"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own recorder and points the global at it, because OpenLine builds a new
    // line every round.
    Recorder recorder;
    g_recorder = &recorder;
    std::vector<std::string> pushes;
    TapiLine& line = OpenLine(kConnectionModeCloud, [](LineConfiguration& cfg) {
      cfg.setPushSettings({"user-9", kDefaultQueryPath, 20});
    });
    line.setCloudPushSender(c.haveSender ? std::make_unique<RecordingPushSender>(c.accept, &pushes)
                                         : nullptr);
    HDRVCALL hdCall = nullptr;
    // MakeCall returns true exactly when the request completes with 0.
    EXPECT_EQ(line.MakeCall(3, kHtCall, &hdCall, c.destination), c.result == 0);
    EXPECT_EQ(pushes, c.pushes);
    EXPECT_EQ(recorder.Completions(), (std::vector<std::pair<DRV_REQUESTID, LONG>>{{3, c.result}}));
    EXPECT_EQ(recorder.CallStates(),
              c.result == 0 ? std::vector<DWORD>{LINECALLSTATE_DIALING} : std::vector<DWORD>{});
    EXPECT_EQ(line.isCallPresent(), c.result == 0);
    EXPECT_EQ(line.GetFailureText(), c.reason);
    m_line.reset();  // ends the dialling wait before `recorder` goes
  }
  // Points the global back at the fixture's recorder before the case's recorder goes out of scope.
  g_recorder = &m_recorder;
}

TEST_F(TapiLineTest, DroppingADiallingCloudCallEndsItAtOnce) {
  TapiLine& line = OpenLine(kConnectionModeCloud);
  std::vector<std::string> pushes;
  line.setCloudPushSender(std::make_unique<RecordingPushSender>(true, &pushes));
  HDRVCALL hdCall = nullptr;
  ASSERT_TRUE(line.MakeCall(1, kHtCall, &hdCall, "1234567"));
  // A cloud call that is still dialling is dropped at once: IDLE and both completions come without
  // waiting out the dialling second.
  EXPECT_TRUE(line.LineDrop(2));
  EXPECT_EQ(m_recorder.CallStates(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_IDLE}));
  EXPECT_EQ(m_recorder.Completions(), (std::vector<std::pair<DRV_REQUESTID, LONG>>{{1, 0}, {2, 0}}));
}

TEST_F(TapiLineTest, ClosingTheLineEndsTheDiallingWaitWithoutFurtherEvents) {
  TapiLine& line = OpenLine(kConnectionModeApplication, [](LineConfiguration& c) {
    c.setAppSettings({HelperPath(), " #", false});
  });
  HDRVCALL hdCall = nullptr;
  ASSERT_TRUE(line.MakeCall(1, kHtCall, &hdCall, "1234567"));
  // Closed well within the dialling second, so any IDLE afterwards could only come from a wait
  // that was not told to end.
  line.LineClose();
  m_line.reset();
  // The close waits for the wait's thread; one that was not told to end
  // would have reported the call idle once its second was out.
  EXPECT_EQ(m_recorder.CallStates(), (std::vector<DWORD>{LINECALLSTATE_DIALING}));
}

TEST_F(TapiLineTest, IdenticalConsecutiveCallStatesAreReportedOnce) {
  TapiLine& line = OpenLine(kConnectionModeApplication);
  for (DWORD state : {LINECALLSTATE_OFFERING, LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED,
                      LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE, LINECALLSTATE_OFFERING}) {
    // Only a state equal to the one just before is dropped, so OFFERING after IDLE is reported
    // again.
    line.OnNewCallState(state);
  }
  EXPECT_EQ(m_recorder.CallStates(), (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED,
                                                         LINECALLSTATE_IDLE, LINECALLSTATE_OFFERING}));
  EXPECT_EQ(line.getCall()->GetCallState(), LINECALLSTATE_OFFERING);
}

// The phone answers the line's state request with IDLE; when that answer is
// handled after a dial began, it must not end the call being dialled. Nor
// does an IDLE for a call TAPI already closed reach TAPI.
TEST_F(TapiLineTest, IdleForACallThatNeverLeftIdleIsNotReported) {
  TapiLine& line = OpenLine(kConnectionModeApplication);
  line.setHTapiCall(kHtCall);  // as MakeCall does before the phone acknowledges
  // The line's call is still idle, so this IDLE is not passed on.
  line.OnNewCallState(LINECALLSTATE_IDLE);
  EXPECT_TRUE(m_recorder.CallStates().empty());

  line.OnNewCall();
  line.OnNewCallState(LINECALLSTATE_OFFERING);
  line.OnNewCallState(LINECALLSTATE_CONNECTED);
  line.CallCleanUp();  // TAPI closed the call
  // After CallCleanUp the IDLE belongs to a closed call and is held back, while the next call's
  // OFFERING and IDLE are reported.
  line.OnNewCallState(LINECALLSTATE_IDLE);
  line.OnNewCall();
  line.OnNewCallState(LINECALLSTATE_OFFERING);
  line.OnNewCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(m_recorder.CallStates(), (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED,
                                                         LINECALLSTATE_OFFERING, LINECALLSTATE_IDLE}));
}

TEST_F(TapiLineTest, ANewCallIsSignalledOnlyWhenNoCallIsPresent) {
  TapiLine& line = OpenLine(kConnectionModeApplication);
  // The call object the line holds when it opens; OnNewCall replaces it.
  TapiCall* first = line.getCall().get();
  line.OnNewCall();
  TapiCall* second = line.getCall().get();
  ASSERT_NE(second, first);
  std::vector<Event> events = m_recorder.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, LINE_NEWCALL);
  EXPECT_EQ(events[0].htLine, kHtLine);
  // TAPI has no handle for the call yet, so LINE_NEWCALL goes out with a null htCall and the
  // driver's call pointer in param1.
  EXPECT_EQ(events[0].htCall, nullptr);
  EXPECT_EQ(events[0].param1, reinterpret_cast<DWORD_PTR>(second));
  // TAPI's handle, written through parameter 2, is used for the call's events.
  EXPECT_EQ(line.getHTapiCall(), reinterpret_cast<HTAPICALL>(0xCA11));

  line.OnNewCallState(LINECALLSTATE_OFFERING);
  line.OnNewCallInfo(LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_ORIGIN);
  // A call is offering, so this OnNewCall keeps the same object and sends nothing, leaving three
  // events: NEWCALL, CALLSTATE and CALLINFO.
  line.OnNewCall();  // a call is present: nothing happens
  EXPECT_EQ(line.getCall().get(), second);
  events = m_recorder.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].htCall, reinterpret_cast<HTAPICALL>(0xCA11));
  EXPECT_EQ(events[2].message, LINE_CALLINFO);
  EXPECT_EQ(events[2].param1, LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_ORIGIN);

  // The completion is passed to TAPI unchanged.
  line.OnCallCompletion(77, LINEERR_CALLUNAVAIL);
  EXPECT_EQ(m_recorder.Completions(),
            (std::vector<std::pair<DRV_REQUESTID, LONG>>{{77, LINEERR_CALLUNAVAIL}}));
}

// TAPI closes a call's handle when the application lets go of it, which may
// be after the next call began.
TEST_F(TapiLineTest, EveryCallHasItsOwnObjectAndClosingAnEarlierOneLeavesTheCurrentCallAlone) {
  // Each MakeCall creates its own call object, so the two driver handles differ. Closing the
  // first, already dropped call leaves the second one present with its number. Neither dial sends
  // LINE_NEWCALL.
  TapiLine& line = OpenLine(kConnectionModeCloud);
  std::vector<std::string> pushes;
  line.setCloudPushSender(std::make_unique<RecordingPushSender>(true, &pushes));
  const HTAPICALL firstHt = reinterpret_cast<HTAPICALL>(0x201);
  const HTAPICALL secondHt = reinterpret_cast<HTAPICALL>(0x202);
  HDRVCALL first = nullptr;
  ASSERT_TRUE(line.MakeCall(1, firstHt, &first, "1234567"));
  ASSERT_TRUE(line.LineDrop(2));
  HDRVCALL second = nullptr;
  ASSERT_TRUE(line.MakeCall(3, secondHt, &second, "7654321"));
  ASSERT_NE(first, second);

  line.CloseCall(reinterpret_cast<TapiCall*>(first));
  EXPECT_TRUE(line.isCallPresent());
  EXPECT_EQ(line.getCall()->GetTexts().CalledID, "0307654321");
  ASSERT_TRUE(line.LineDrop(4));

  std::vector<std::pair<HTAPICALL, DWORD>> states;
  for (const Event& e : m_recorder.Events()) {
    if (e.message == LINE_CALLSTATE) states.emplace_back(e.htCall, static_cast<DWORD>(e.param1));
    EXPECT_NE(e.message, LINE_NEWCALL);
  }
  EXPECT_EQ(states, (std::vector<std::pair<HTAPICALL, DWORD>>{{firstHt, LINECALLSTATE_DIALING},
                                                              {firstHt, LINECALLSTATE_IDLE},
                                                              {secondHt, LINECALLSTATE_DIALING},
                                                              {secondHt, LINECALLSTATE_IDLE}}));
}

// A WiFi line that fell back to the cloud may hear of an incoming call while
// the dialled one still shows as dialling.
TEST_F(TapiLineTest, TheDiallingWaitEndsOnlyTheCallItWasStartedFor) {
  TapiLine& line = OpenLine(kConnectionModeCloud);
  std::vector<std::string> pushes;
  line.setCloudPushSender(std::make_unique<RecordingPushSender>(true, &pushes));
  HDRVCALL dialled = nullptr;
  ASSERT_TRUE(line.MakeCall(1, kHtCall, &dialled, "1234567"));
  // The cleanup adds no state to the record. The phone's new call then gets its own object, and
  // the dialled call's wait, ending after a second, must not set that call idle.
  line.CallCleanUp();
  line.OnNewCall();
  line.OnNewCallState(LINECALLSTATE_OFFERING);
  std::this_thread::sleep_for(1500ms);  // past the dialling wait
  EXPECT_EQ(line.getCall()->GetCallState(), LINECALLSTATE_OFFERING);
  EXPECT_EQ(m_recorder.CallStates(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_OFFERING}));
}

TEST_F(TapiLineTest, CallObjectsAreFreedOnceTapiHasClosedThem) {
  TapiLine& line = OpenLine(kConnectionModeCloud);
  std::vector<std::string> pushes;
  line.setCloudPushSender(std::make_unique<RecordingPushSender>(true, &pushes));
  std::vector<std::weak_ptr<TapiCall>> calls;
  // 100 rounds of two calls each. Dial and drop use consecutive request numbers (1 and 2, 3 and 4,
  // and so on) so no number repeats. After each round the line holds one call.
  for (DRV_REQUESTID request = 1; request < 200; request += 2) {
    // One call dialled, one the phone reports; TAPI closes each after it ended.
    HDRVCALL dialled = nullptr;
    ASSERT_TRUE(line.MakeCall(request, kHtCall, &dialled, "1234567"));
    calls.push_back(line.getCall());
    ASSERT_TRUE(line.LineDrop(request + 1));
    line.CloseCall(reinterpret_cast<TapiCall*>(dialled));

    line.OnNewCall();
    calls.push_back(line.getCall());
    line.OnNewCallState(LINECALLSTATE_OFFERING);
    line.OnNewCallState(LINECALLSTATE_IDLE);
    line.CloseCall(line.getCall().get());
    ASSERT_EQ(line.getCallCount(), 1u);
  }
  const auto live =
      std::count_if(calls.begin(), calls.end(), [](const auto& call) { return !call.expired(); });
  EXPECT_EQ(live, 1) << "only the current call is left";
}

// A drop sent right behind a dial meets the phone's report of the dialled
// call in either order: the phone may have put the call off hook before it
// read the drop. However they cross, the dropped call ends once, no call the
// phone did not begin is shown, and the line then dials again and shows a
// call begun on the phone.
struct DropOrdering {
  const char* name;
  testsupport::PhoneWirePeer::DialReport report;
  bool dropAfterReport;        // the drop waits until the line shows the call CONNECTED
  std::vector<DWORD> dropped;  // the dropped call's states; empty: the two may cross either way
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const DropOrdering& ordering, std::ostream* out) { *out << ordering.name; }

class TapiLineDropOrderingTest : public TapiLineTest, public ::testing::WithParamInterface<DropOrdering> {
 protected:
  static constexpr const char* kPin = "4711";
  testsupport::PhoneWirePeer m_phone{kPin};  // outlives the line, which TearDown ends
};

TEST_P(TapiLineDropOrderingTest, TheDroppedDialEndsOnceAndTheLineCarriesTheNextCalls) {
  const DropOrdering& ordering = GetParam();
  using DialReport = testsupport::PhoneWirePeer::DialReport;
  // A port of 0 would mean the peer has no listening socket.
  ASSERT_NE(m_phone.port(), 0);
  TapiLine& line = OpenLine(kConnectionModeWiFi, [&](LineConfiguration& c) {
    c.setUserPIN(kPin);
    // Without cloud fallback, every dial and drop must go through the phone peer.
    c.setCloudFallBack(false);
    WifiConnectionSettings wifi;
    wifi.TcpConnectionMode = kTcpConnectionIpAddress;
    wifi.IPAddress = "127.0.0.1";
    wifi.Port = m_phone.port();
    c.setWifiSettings(wifi);
  });
  ASSERT_TRUE(m_phone.WaitForConnectionAfter(0, 10s));
  // Dialling goes through the provider's MakeCall entry, with completions reported to the same
  // recorder.
  AndroidProvider provider(nullptr, &RecordCompletion, 0, 12);
  const HTAPICALL droppedHt = reinterpret_cast<HTAPICALL>(0x201);
  const HTAPICALL nextHt = reinterpret_cast<HTAPICALL>(0x202);
  const HTAPICALL phonesHt = reinterpret_cast<HTAPICALL>(0xCA11);  // what TAPI gives a new call

  m_phone.SetDialReport(ordering.report);
  HDRVCALL dropped = nullptr;
  provider.MakeCall(1, &line, droppedHt, &dropped, "5550100");
  // Only the "report before the drop" ordering waits for CONNECTED. The others drop while the dial
  // may still be on its way.
  if (ordering.dropAfterReport) {
    ASSERT_TRUE(m_recorder.WaitForCallState(droppedHt, LINECALLSTATE_CONNECTED, 10s));
  }
  ASSERT_TRUE(line.LineDrop(2));
  // A connected call ends when the phone says so; a dialling one at once.
  ASSERT_TRUE(m_recorder.WaitForCallState(droppedHt, LINECALLSTATE_IDLE, 10s));

  // The second dial must reach CONNECTED, showing that the crossed drop left the line able to
  // dial.
  m_phone.SetDialReport(DialReport::kAtOnce);
  HDRVCALL next = nullptr;
  provider.MakeCall(3, &line, nextHt, &next, "5550101");
  ASSERT_TRUE(m_recorder.WaitForCallState(nextHt, LINECALLSTATE_CONNECTED, 10s))
      << "the line did not dial again: " << ::testing::PrintToString(m_recorder.Completions());
  ASSERT_TRUE(line.LineDrop(4));
  ASSERT_TRUE(m_recorder.WaitForCallState(nextHt, LINECALLSTATE_IDLE, 10s));
  // A call begun on the phone must show as a new call under the handle that RecordEvent writes
  // back for LINE_NEWCALL.
  m_phone.DialOnPhone("5550199");
  ASSERT_TRUE(m_recorder.WaitForCallState(phonesHt, LINECALLSTATE_CONNECTED, 10s))
      << "a call begun on the phone was not shown";

  EXPECT_EQ(m_recorder.Completions(),
            (std::vector<std::pair<DRV_REQUESTID, LONG>>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  const std::vector<DWORD> droppedStates = m_recorder.CallStatesOf(droppedHt);
  // An empty expectation accepts either history, because a drop sent right behind the dial may
  // meet the report in either order.
  if (ordering.dropped.empty()) {
    EXPECT_THAT(droppedStates,
                ::testing::AnyOf(std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_IDLE},
                                 std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_CONNECTED,
                                                    LINECALLSTATE_IDLE}));
  } else {
    EXPECT_EQ(droppedStates, ordering.dropped);
  }
  EXPECT_EQ(m_recorder.CallStatesOf(nextHt),
            (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE}));
  const std::vector<Event> events = m_recorder.Events();
  // Only the call begun on the phone counts as new; reports for dialled calls must not raise
  // LINE_NEWCALL.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.message == LINE_NEWCALL; }),
            1)
      << "only the call begun on the phone is new";
  // The phone saw both dials and one DROPCALL for each of them.
  EXPECT_EQ(m_phone.dialled().size(), 2u);
  EXPECT_EQ(m_phone.received("DROPCALL"), 2);
}

// Each ordering's name becomes the test's suffix through the name generator.
INSTANTIATE_TEST_SUITE_P(
    Orderings, TapiLineDropOrderingTest,
    ::testing::Values(
        DropOrdering{"ReportBeforeTheDrop", testsupport::PhoneWirePeer::DialReport::kAtOnce, true,
                     {LINECALLSTATE_DIALING, LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE}},
        DropOrdering{"ReportCrossesTheDrop", testsupport::PhoneWirePeer::DialReport::kCrossingDrop, false,
                     {LINECALLSTATE_DIALING, LINECALLSTATE_IDLE}},
        DropOrdering{"PhoneNeverReportsTheDial", testsupport::PhoneWirePeer::DialReport::kNever, false,
                     {LINECALLSTATE_DIALING, LINECALLSTATE_IDLE}},
        DropOrdering{"DropRightBehindTheDial", testsupport::PhoneWirePeer::DialReport::kAtOnce, false, {}}),
    [](const ::testing::TestParamInfo<DropOrdering>& info) { return std::string(info.param.name); });

// WiFi opens even without a reachable phone: its connect thread keeps trying;
// BluetoothHFP even without a bridge, which attaches when it comes.
// The list window takes a line out of the middle by moving the lines after
// it up a number (their old keys stay behind); an open line follows its own
// settings there, known by its permanent identifier.
TEST_F(TapiLineTest, AnOpenLineFollowsItsSettingsWhenALineBeforeItIsTakenOut) {
  platform::RegistryStore store;
  for (uint32_t index : {0u, 1u, 2u}) {
    LineConfiguration line(index);
    line.setLineName("Line " + std::to_string(index));
    line.SaveToRegistry();
  }
  ASSERT_EQ(store.SetDword(ProviderKeyPath(), "NumLines", 3), platform::kErrorSuccess);
  m_line = std::make_unique<TapiLine>(nullptr, nullptr, 14, 12, kHtLine);
  m_line->LoadConfiguration();
  ASSERT_EQ(m_line->getConfiguration().getLineName(), "Line 2");

  LineConfiguration last(2);
  last.LoadFromRegistry();
  LineConfiguration moved(1);
  moved.CopySettingsFrom(last);
  moved.setLineName("Line 2, renamed after the move");
  moved.SaveToRegistry();
  ASSERT_EQ(store.SetDword(ProviderKeyPath(), "NumLines", 2), platform::kErrorSuccess);

  // On reload the line finds its settings at key 1 rather than the stale key 2, and a save writes
  // there.
  m_line->LoadConfiguration();
  EXPECT_EQ(m_line->getConfiguration().getLineName(), "Line 2, renamed after the move");
  EXPECT_EQ(m_line->getConfiguration().getInternalLineID(), 1u);
  m_line->getConfiguration().setOutCallerID("0309999");
  m_line->SaveConfiguration();
  moved.LoadFromRegistry();
  EXPECT_EQ(moved.getOutCallerID(), "0309999") << "saved where the line is now";
}

TEST_F(TapiLineTest, OpeningNeedsAKnownModeAndATransportWhereTheModeHasOne) {
  // Five known modes open with 0, while mode 7 returns 1.
  const std::pair<int, LONG> cases[] = {
      {kConnectionModeCloud, 0},     {kConnectionModeApplication, 0},  {kConnectionModeWiFi, 0},
      {kConnectionModeBluetooth, 0}, {kConnectionModeBluetoothHFP, 0}, {7, 1},
  };
  // The Bluetooth line's default port COM1, so its open does not wait out
  // the time a missing device is given.
  int master = -1;
  int slave = -1;
  // The pty's slave gives a real terminal path, registered as COM1, which the Bluetooth line uses
  // as its serial port.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::RegistryStore store;
  ASSERT_EQ(platform::RegisterSerialDevice(store, ttyname(slave), "COM1"), platform::kErrorSuccess);
  // One line object is opened once for each mode in turn, and its configuration is changed between
  // opens.
  TapiLine line(nullptr, nullptr, 0, 0, kHtLine);
  for (const auto& [mode, expected] : cases) {
    SCOPED_TRACE(mode);
    line.getConfiguration().setConnectionMode(mode);
    EXPECT_EQ(line.LineOpen(), expected);
  }
  // The line is closed before the pty it may be using.
  line.LineClose();
  close(master);
  close(slave);
}

}  // namespace

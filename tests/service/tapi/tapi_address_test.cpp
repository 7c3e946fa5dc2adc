/*
 * Drives one test-provider line through the address class alone, with the test thread in the
 * layer's place. Open builds a fresh address and RecordingDispatcher from settings edited in the
 * store. Actions are called on the address directly, and Pump reads the line app's messages and
 * hands the address its own until a condition holds. Checks then read the recorded states and
 * results, the provider's log and the trace. The tests cover when a line opens, outgoing and
 * incoming calls, refused actions, call info, refresh and dump, closing, and requests whose
 * completion is given up on.
 */
#include "service/tapi/tapi_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recording_dispatcher.h"
#include "support/trace_capture.h"
#include "telephony/runtime_fixture.h"

namespace {

using Address = CTapiAddressImpl<ITapiAddressDispatcher>;
using SettingsEdit = std::function<void(CAddressSettings&)>;

const std::string kLineName = "Test Line 0 – Süd";

// One line of the test provider, driven as the layer's event thread would:
// the test thread carries out actions and hands the line's messages to the
// address.
class TapiAddressTest : public TelephonyTest {
 protected:
  void SetUp() override {
    // The provider is added before Initialize, so the line app is created with its lines present.
    AddProvider("test_provider_unhold.tsp");
    m_app = Initialize();
  }

  bool Traced(const std::string& text) const { return m_trace.Contains(text); }

  void Edit(const SettingsEdit& edit) {
    auto lock = m_store.lock();
    edit(m_store.configuration().registerAddress(kLineName));
  }

  // A fresh address (and dispatcher) on line 0, opened; fails the test when
  // the line does not open.
  void Open(const SettingsEdit& edit = {}) {
    // Settings are edited before the address is built, so it opens with them.
    if (edit) Edit(edit);
    // A new dispatcher for each Open keeps the records of an earlier address out of the checks.
    m_dispatcher = std::make_unique<RecordingDispatcher>();
    m_address = std::make_unique<Address>(m_dispatcher.get(), m_store, m_app, 0);
    ASSERT_TRUE(m_address->OpenLine());
  }

  // Hands the line's messages to the address until `done` holds.
  bool Pump(const std::function<bool()>& done, unsigned timeoutMs = 5000) {
    // The condition is checked before each read, so one that already holds returns true without
    // reading. Each read waits at most 50 ms, so the deadline is checked about that often.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      LINEMESSAGE m{};
      if (lineGetMessage(m_app, &m, 50) != 0) continue;
      // The address pointer is its line's callback instance, so messages for any other instance
      // are read and dropped.
      if (m.dwCallbackInstance == reinterpret_cast<DWORD_PTR>(m_address.get())) {
        m_address->HandleAddressEvent(m.dwMessageID, m.hDevice, m.dwCallbackInstance, m.dwParam1, m.dwParam2,
                                      m.dwParam3);
      }
    }
    return true;
  }

  static std::unique_ptr<CCallActionInfo> Request(const std::string& callId, int requestId,
                                                  const std::string& number = "") {
    auto request = std::make_unique<CCallActionInfo>();
    request->CallID.set(callId);
    request->RequestID.set(requestId);
    request->PhoneNumber.set(number);
    return request;
  }

  // The states reported for `callId`, in order.
  std::vector<DWORD> StatesOf(const std::string& callId) const {
    std::vector<DWORD> states;
    for (const CCallStateInfo& s : m_dispatcher->m_states) {
      if (s.CallID.get() == callId) states.push_back(static_cast<DWORD>(s.LineCallState.get()));
    }
    return states;
  }

  std::function<bool()> Reached(const std::string& callId, DWORD state) const {
    // Only the last reported state counts: a call that went CONNECTED and then IDLE no longer
    // matches CONNECTED.
    return [this, callId, state] {
      const std::vector<DWORD> states = StatesOf(callId);
      return !states.empty() && states.back() == state;
    };
  }

  std::function<bool()> Results(std::size_t count) const {
    // At least count results, so later results keep the condition true.
    return [this, count] { return m_dispatcher->m_results.size() >= count; };
  }

  bool ProviderDialled(const std::string& number) const {
    for (const std::string& line : ProviderLog()) {
      // A provider log line ending in " dial " and the number means the provider was asked to dial
      // exactly that number.
      if (line.ends_with(" dial " + number)) return true;
    }
    return false;
  }

  testsupport::TraceCapture m_trace;  // first in, last out
  CServerConfigurationStore m_store;
  HLINEAPP m_app = 0;
  std::unique_ptr<RecordingDispatcher> m_dispatcher;
  std::unique_ptr<Address> m_address;
};

TEST_F(TapiAddressTest, OpensTheLineOnlyWhenItsSettingsSayActive) {
  struct Case {
    const char* name;
    SettingsEdit edit;
    bool opens;
  };
  // Each case starts from active, monitored and owned settings and changes only what it names.
  // Without monitor and owner rights the line still opens.
  const Case cases[] = {
      {"defaults", [](CAddressSettings&) {}, true},
      {"no call privileges",
       [](CAddressSettings& s) {
         s.LineMonitor.set(false);
         s.LineOwner.set(false);
       },
       true},
      {"inactive", [](CAddressSettings& s) { s.LineActive.set(false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edit([&](CAddressSettings& s) {
      s.LineActive.set(true);
      s.LineMonitor.set(true);
      s.LineOwner.set(true);
      s.LineOpen.set(!c.opens);  // must be turned round by the open
      c.edit(s);
    });
    RecordingDispatcher dispatcher;
    Address address(&dispatcher, m_store, m_app, 0);
    // OpenLine's return, the open report, the line handle and the saved LineOpen flag must all
    // agree on whether the line opened.
    EXPECT_EQ(address.OpenLine(), c.opens);
    EXPECT_EQ(address.getName(), kLineName);
    EXPECT_EQ(dispatcher.m_opens, c.opens ? 1 : 0);
    EXPECT_EQ(address.getLineHandle() != 0, c.opens);
    {
      auto lock = m_store.lock();
      CAddressSettings* settings = m_store.configuration().getAddressQuiet(kLineName);
      ASSERT_NE(settings, nullptr);
      EXPECT_EQ(settings->LineOpen.get(), c.opens);
      // The line is marked as installed and given device id "0" even when it stays closed.
      EXPECT_TRUE(settings->AddressCurrentlyInstalled.get());
      EXPECT_EQ(settings->TAPIAddressIDInfo.get(), "0");
    }
    // Only an opened line is closed, so the next case can open it again.
    if (c.opens) address.CloseLine();
  }
}

TEST_F(TapiAddressTest, TheAgentsOwnLineIsNeverOpenedNorRegistered) {
  ::setenv("TEST_PROVIDER_LINE_NAME", "Zentavrix Kestavon", 1);
  RecordingDispatcher dispatcher;
  // The line reports the agent's own name. The address still takes that name but neither opens the
  // line nor registers settings for it.
  Address address(&dispatcher, m_store, m_app, 0);
  EXPECT_FALSE(address.OpenLine());
  EXPECT_EQ(address.getName(), "Zentavrix Kestavon");
  EXPECT_EQ(address.getLineHandle(), 0u);
  EXPECT_EQ(dispatcher.m_opens, 0);
  auto lock = m_store.lock();
  EXPECT_EQ(m_store.configuration().getAddressQuiet("Zentavrix Kestavon"), nullptr);
}

TEST_F(TapiAddressTest, MakeCallDialsThePreparedNumberAndReportsResultAndStates) {
  Open([](CAddressSettings& s) {
    // With an internal number length of 3 and access code "0", the seven-digit 1234567 counts as
    // external and is dialled as 01234567.
    s.TranslationRuleSet.InternalNumberLength.set(3);
    s.TranslationRuleSet.DialAccessCode.set("0");
  });
  auto make = Request("client-call", 42, "1234567");
  CTapiCall* call = m_address->MakeCall(*make);
  ASSERT_NE(call, nullptr);
  // MakeCall returns the call at once, with a handle, before any state has been pumped.
  EXPECT_NE(call->hCall, 0u);
  EXPECT_TRUE(ProviderDialled("01234567"));

  ASSERT_TRUE(Pump(Reached("client-call", LINECALLSTATE_CONNECTED)));
  ASSERT_TRUE(Pump(Results(1)));
  const CCallActionResultInfo& result = m_dispatcher->m_results.front();
  EXPECT_EQ(result.RequestID.get(), 42);
  EXPECT_EQ(result.CallID.get(), "client-call");
  EXPECT_EQ(result.Error.get(), 0);
  // A positive CallActionResult is the request number the runtime gave; Error 0 is the outcome of
  // the completion.
  EXPECT_GT(result.CallActionResult.get(), 0);
  EXPECT_EQ(result.AddressName.get(), kLineName);
  // The states come in the provider's order: dialing, proceeding, connected.
  EXPECT_EQ(StatesOf("client-call"),
            (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_CONNECTED}));
  const CCallStateInfo& connected = m_dispatcher->m_states.back();
  // The connected state carries the hold feature, which Hold checks before it acts.
  EXPECT_TRUE(connected.CallFeature_Hold.get());
  EXPECT_EQ(connected.AddressName.get(), kLineName);

  auto drop = Request("client-call", 43);
  m_address->Drop(*drop);
  ASSERT_TRUE(Pump(Reached("client-call", LINECALLSTATE_IDLE)));
  ASSERT_TRUE(Pump(Results(2)));
  EXPECT_EQ(m_dispatcher->m_results.back().RequestID.get(), 43);
  EXPECT_EQ(m_dispatcher->m_results.back().Error.get(), 0);
  // After the idle state the address no longer knows the call.
  EXPECT_FALSE(m_address->isCallExisting("client-call"));
}

TEST_F(TapiAddressTest, RefusedActionsGiveTheFailedResultWithTheCode) {
  Open();
  struct Case {
    const char* name;
    std::function<void(Address&, CCallActionInfo&)> act;
    std::string callId;
    std::string number;
    LONG error;
    bool immediate;  // refused before any request number was given
    const char* traced;
  };
  // In the immediate cases the call is refused before any request number is given, so
  // CallActionResult holds the error code. The other case gets a request number, and its error
  // arrives only with the later LINE_REPLY.
  const Case cases[] = {
      {"make call the provider refuses at once", [](Address& a, CCallActionInfo& r) { a.MakeCall(r); },
       "busy", "*busy", LINEERR_CALLUNAVAIL, true, "ERROR: 0x80000005 Error: LINEERR_CALLUNAVAIL"},
      {"make call that completes with an error", [](Address& a, CCallActionInfo& r) { a.MakeCall(r); },
       "unreachable", "*unreachable", LINEERR_CALLUNAVAIL, false,
       "LINE_REPLY: Call-Action failed: Error: 0x80000005 Error: LINEERR_CALLUNAVAIL"},
      {"drop of an unknown call", [](Address& a, CCallActionInfo& r) { a.Drop(r); }, "nobody", "",
       LINEERR_OPERATIONUNAVAIL, true, "returning LINEERR_OPERATIONUNAVAIL"},
      // The call was just placed; no state with the hold feature was read yet.
      {"hold without the hold feature",
       [](Address& a, CCallActionInfo& r) {
         auto make = Request(r.CallID.get(), 0, "555");
         ASSERT_NE(a.MakeCall(*make), nullptr);
         a.Hold(r);
       },
       "fresh", "", LINEERR_INVALCALLSTATE, true,
       "Error: CallFeature_Hold not set, returning LINEERR_INVALCALLSTATE"},
  };
  // Request ids start at 101 and rise with each case, so each Pump waits for this case's own
  // result and not an earlier one.
  int requestId = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = Request(c.callId, ++requestId, c.number);
    c.act(*m_address, *request);
    ASSERT_TRUE(Pump([&] {
      return !m_dispatcher->m_results.empty() && m_dispatcher->m_results.back().RequestID.get() == requestId;
    }));
    const CCallActionResultInfo& result = m_dispatcher->m_results.back();
    EXPECT_EQ(result.CallID.get(), c.callId);
    EXPECT_EQ(result.Error.get(), c.error);
    if (c.immediate) {
      EXPECT_EQ(result.CallActionResult.get(), c.error);
    } else {
      EXPECT_GT(result.CallActionResult.get(), 0);
    }
    EXPECT_TRUE(Traced(c.traced)) << c.traced;
    // The refused hold leaves the freshly made call in place; every other case must leave no call
    // behind.
    if (c.callId != "fresh") {
      EXPECT_FALSE(m_address->isCallExisting(c.callId));
    }
  }
  // The log must not be empty, so the check below cannot pass on an empty log.
  EXPECT_FALSE(ProviderLog().empty());
  for (const std::string& line : ProviderLog()) {
    EXPECT_EQ(line.find("TSPI_lineHold"), std::string::npos) << "a refused hold reached the provider";
  }
}

TEST_F(TapiAddressTest, IncomingCallIsReportedTranslatedAcceptedAndCarriedThrough) {
  ::setenv("TEST_PROVIDER_RING", "95550100", 1);
  // The ring number 95550100 loses its access code "9", so the offered caller is 5550100.
  Open([](CAddressSettings& s) { s.TranslationRuleSet.RemoveAccessCode_IncomingConnecting.set("9"); });
  ASSERT_TRUE(Pump([&] { return !m_dispatcher->m_states.empty(); }));
  const CCallStateInfo& offered = m_dispatcher->m_states.front();
  const std::string callId = offered.CallID.get();
  // The address makes its own id for an offered call, 36 characters long.
  EXPECT_EQ(callId.size(), 36u);
  EXPECT_EQ(static_cast<DWORD>(offered.LineCallState.get()), LINECALLSTATE_OFFERING);
  EXPECT_EQ(offered.CallerID.get(), "5550100");
  EXPECT_EQ(offered.CallerIDName.get(), "Anrufer Ölmann");
  EXPECT_TRUE(offered.CallFeature_Answer.get());
  EXPECT_FALSE(offered.IgnoreCall.get());

  // The service accepts an offered call itself; that sends no result.
  ASSERT_TRUE(Pump(Reached(callId, LINECALLSTATE_ACCEPTED)));
  // A short pump with a condition that never holds gives any late result time to arrive; its false
  // return is expected.
  Pump([] { return false; }, 100);
  EXPECT_TRUE(m_dispatcher->m_results.empty());

  struct Step {
    const char* name;
    void (Address::*act)(CCallActionInfo&);
    DWORD state;
  };
  const Step steps[] = {
      {"answer", &Address::Answer, LINECALLSTATE_CONNECTED},
      {"hold", &Address::Hold, LINECALLSTATE_ONHOLD},
      {"unhold", &Address::Unhold, LINECALLSTATE_CONNECTED},
      {"drop", &Address::Drop, LINECALLSTATE_IDLE},
  };
  // Ids run from 1 to 4 and the accept adds no result, so after step n at least n results exist
  // and the last one carries id n.
  int requestId = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto request = Request(callId, ++requestId);
    (m_address.get()->*step.act)(*request);
    ASSERT_TRUE(Pump(Reached(callId, step.state)));
    ASSERT_TRUE(Pump(Results(static_cast<std::size_t>(requestId))));
    EXPECT_EQ(m_dispatcher->m_results.back().RequestID.get(), requestId);
    EXPECT_EQ(m_dispatcher->m_results.back().Error.get(), 0);
  }
  // The drop's idle state makes the address forget the call.
  EXPECT_FALSE(m_address->isCallExisting(callId));
}

TEST_F(TapiAddressTest, AnIgnoredCalledNumberMarksTheOfferedCall) {
  ::setenv("TEST_PROVIDER_RING", "5550100", 1);
  ::setenv("TEST_PROVIDER_RING_CALLED", "200", 1);
  Open([](CAddressSettings& s) {
    // The ignore list " 100 , 200 " is split at commas and trimmed, so the called number 200 set
    // for the ring matches and the offered state is marked to be ignored.
    s.TranslationRuleSet.TranslationRules.newElement()->IgnoreCalledIDs.set(" 100 , 200 ");
  });
  ASSERT_TRUE(Pump([&] { return !m_dispatcher->m_states.empty(); }));
  EXPECT_EQ(m_dispatcher->m_states.front().CalledID.get(), "200");
  EXPECT_TRUE(m_dispatcher->m_states.front().IgnoreCall.get());
}

TEST_F(TapiAddressTest, PickupConnectsTheCallOfTheNumber) {
  Open();
  auto pickup = Request("picked", 5, "5550100");
  // The number names the call to pick up; the connected state then reports it as the caller.
  m_address->Pickup(*pickup);
  ASSERT_TRUE(Pump(Reached("picked", LINECALLSTATE_CONNECTED)));
  EXPECT_EQ(m_dispatcher->m_states.back().CallerID.get(), "5550100");
  ASSERT_TRUE(Pump(Results(1)));
  EXPECT_EQ(m_dispatcher->m_results.back().RequestID.get(), 5);
  EXPECT_EQ(m_dispatcher->m_results.back().Error.get(), 0);
}

TEST_F(TapiAddressTest, CallInfoIsReportedOnlyForASingleKnownItem) {
  Open();
  auto make = Request("info", 1, "555");
  const HCALL hCall = m_address->MakeCall(*make)->hCall;
  ASSERT_TRUE(Pump(Reached("info", LINECALLSTATE_CONNECTED)));
  const auto instance = reinterpret_cast<DWORD_PTR>(m_address.get());
  const std::size_t before = m_dispatcher->m_states.size();
  // Two items changed at once produce no report, and CALLID alone produces none either. Only
  // CALLEDID alone adds a state, and it carries the dialled 555.
  m_address->HandleAddressEvent(LINE_CALLINFO, hCall, instance,
                                LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID, 0, 0);
  m_address->HandleAddressEvent(LINE_CALLINFO, hCall, instance, LINECALLINFOSTATE_CALLID, 0, 0);
  EXPECT_EQ(m_dispatcher->m_states.size(), before);
  m_address->HandleAddressEvent(LINE_CALLINFO, hCall, instance, LINECALLINFOSTATE_CALLEDID, 0, 0);
  ASSERT_EQ(m_dispatcher->m_states.size(), before + 1);
  EXPECT_EQ(m_dispatcher->m_states.back().CalledID.get(), "555");
}

TEST_F(TapiAddressTest, RefreshReportsLiveCallsAndTracesLostOnesAndTheDumpListsThem) {
  Open();
  auto make = Request("live", 1, "555");
  ASSERT_NE(m_address->MakeCall(*make), nullptr);
  ASSERT_TRUE(Pump(Reached("live", LINECALLSTATE_CONNECTED)));
  // A call entry is made under a new id without a handle.
  m_address->getCall(std::string("ghost"));  // never given a handle: its state cannot be read

  const std::size_t before = m_dispatcher->m_states.size();
  // Only the live call is reported; the ghost, whose state cannot be read, adds nothing.
  m_address->SendCallStateInfo();
  ASSERT_EQ(m_dispatcher->m_states.size(), before + 1);
  EXPECT_EQ(m_dispatcher->m_states.back().CallID.get(), "live");
  EXPECT_TRUE(m_dispatcher->m_states.back().CallFeature_Hold.get());

  // Refresh traces each call whose state cannot be read as lost, and the live call is not among
  // them.
  m_address->RefreshCallStateInfo();
  EXPECT_TRUE(Traced("Lost Call found: ghost"));
  EXPECT_FALSE(Traced("Lost Call found: live"));

  m_address->DumpActiveCalls();
  // The dump lists both calls, and the ghost's state text is empty.
  EXPECT_TRUE(Traced("Current Call-count: 2"));
  EXPECT_TRUE(Traced("CallID: live, State: LINECALLSTATE_CONNECTED, CallerID: , CalledID: 555"));
  EXPECT_TRUE(Traced("CallID: ghost, State: "));
}

TEST_F(TapiAddressTest, ClosingCallsAndTheLineForgetsThem) {
  Open();
  for (const char* id : {"first", "second"}) {
    auto make = Request(id, 1, "555");
    ASSERT_NE(m_address->MakeCall(*make), nullptr);
    ASSERT_TRUE(Pump(Reached(id, LINECALLSTATE_CONNECTED)));
  }
  auto close = Request("first", 2);
  // CloseCall forgets one call and leaves the other in place.
  m_address->CloseCall(*close);
  EXPECT_FALSE(m_address->isCallExisting("first"));
  ASSERT_TRUE(m_address->isCallExisting("second"));

  // Closing the line reports the remaining call as idle, forgets every call and clears the line
  // handle.
  m_address->CloseLine();
  EXPECT_EQ(StatesOf("second").back(), LINECALLSTATE_IDLE);
  EXPECT_TRUE(m_address->CallsSnapshot().empty());
  EXPECT_EQ(m_address->getLineHandle(), 0u);

  // A pickup the runtime refuses leaves no call behind.
  auto pickup = Request("late", 3, "5550100");
  // On the closed line the runtime refuses the pickup at once, so its result is there without
  // pumping and carries a negative error.
  m_address->Pickup(*pickup);
  ASSERT_FALSE(m_dispatcher->m_results.empty());
  EXPECT_EQ(m_dispatcher->m_results.back().RequestID.get(), 3);
  EXPECT_LT(m_dispatcher->m_results.back().Error.get(), 0);
  EXPECT_TRUE(m_address->CallsSnapshot().empty());
}

// Each request number is counted by the results that carry it.
TEST_F(TapiAddressTest, ActionsWhoseCompletionDoesNotComeAreAnsweredOnceWithAFailure) {
  Open();
  auto count = [&](int requestId) {
    return std::count_if(m_dispatcher->m_results.begin(), m_dispatcher->m_results.end(),
                         [&](const CCallActionResultInfo& r) { return r.RequestID.get() == requestId; });
  };
  // Given up on before its completion: the late completion sends nothing more.
  auto late = Request("late", 1, "555");
  ASSERT_NE(m_address->MakeCall(*late), nullptr);
  EXPECT_EQ(m_address->PendingRequestCount(), 1u);
  // Expiring as of twice kReplyTimeout from now makes the pending request overdue. It is answered
  // once with LINEERR_OPERATIONFAILED and removed from the pending list.
  m_address->ExpirePendingRequests(std::chrono::steady_clock::now() + 2 * Address::kReplyTimeout);
  ASSERT_EQ(count(1), 1);
  EXPECT_EQ(m_dispatcher->m_results.back().Error.get(), LINEERR_OPERATIONFAILED);
  // The real completion still arrives while pumping; the count checked after the close shows it
  // added no second result.
  ASSERT_TRUE(Pump(Reached("late", LINECALLSTATE_CONNECTED)));
  // Not yet due: kept.
  auto fresh = Request("fresh", 2, "556");
  ASSERT_NE(m_address->MakeCall(*fresh), nullptr);
  // Expiring as of now leaves the request just made pending, since its timeout has not passed.
  m_address->ExpirePendingRequests(std::chrono::steady_clock::now());
  EXPECT_EQ(count(2), 0);

  // A line that closes answers what is still awaited.
  m_address->CloseLine();
  // Request 1 stays at one result, request 2 gets its failure from the close, and nothing is left
  // pending.
  EXPECT_EQ(count(1), 1);
  ASSERT_EQ(count(2), 1);
  EXPECT_EQ(m_dispatcher->m_results.back().Error.get(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(m_address->PendingRequestCount(), 0u);
}

}  // namespace

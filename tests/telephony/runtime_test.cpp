/*
 * Drives the telephony runtime end to end through the application functions. The test provider
 * runs either in the test's process or in telephonyd, since each RuntimeTest case is instantiated
 * for both hosts at the end. Each test lists providers and sets test-provider variables, then
 * calls Initialize and opens lines. It checks what the application receives through WaitFor and
 * what the provider was asked through ProviderLog. Names strips the leading identifier from record
 * lines so that order checks compare export names only. CallInfo and Text read variable-size
 * structures whose strings sit at offsets in the same buffer. EmbeddedRuntimeTest holds a case
 * that runs with the in-process host alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "runtime_fixture.h"

namespace {

// Every case runs with the providers in the test's process and in telephonyd.
using RuntimeTest = HostedTelephonyTest;
using EmbeddedRuntimeTest = TelephonyTest;

// Record lines read "<id> <rest>", so for example "3 TSPI_lineOpen" becomes "TSPI_lineOpen"; a
// line with no space gives npos + 1 = 0 and is kept whole.
std::vector<std::string> Names(const std::vector<std::string>& log) {
  std::vector<std::string> names;
  for (const std::string& line : log) {
    names.push_back(line.substr(line.find(' ') + 1));
  }
  return names;
}

// The default callback instance 0x5150 is what several tests expect back in dwCallbackInstance.
HLINE Open(HLINEAPP app, DWORD device, DWORD privileges, DWORD_PTR instance = 0x5150) {
  HLINE line = 0;
  EXPECT_EQ(lineOpenA(app, device, &line, 0x00020000, 0, instance, privileges, LINEMEDIAMODE_INTERACTIVEVOICE,
                      nullptr),
            0);
  return line;
}

std::vector<unsigned char> CallInfo(HCALL call) {
  std::vector<unsigned char> bytes(sizeof(LINECALLINFO));
  // At most three passes; if the needed size keeps growing, the last buffer is returned even if it
  // is still short.
  for (int i = 0; i < 3; ++i) {
    auto* info = reinterpret_cast<LINECALLINFO*>(bytes.data());
    info->dwTotalSize = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(lineGetCallInfoA(call, info), 0);
    if (info->dwNeededSize <= info->dwTotalSize) {
      break;
    }
    bytes.resize(info->dwNeededSize);
  }
  return bytes;
}

std::string Text(const std::vector<unsigned char>& bytes, DWORD size, DWORD offset) {
  return size == 0 ? std::string("<none>")
                   : std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

}  // namespace

TEST_P(RuntimeTest, AProviderLivesThroughNegotiationEnumerationInitOpensAndShutdownInThatOrder) {
  AddProvider("test_provider.tsp");
  DWORD devices = 0;
  const HLINEAPP app = Initialize(&devices);
  ASSERT_EQ(devices, 1u);
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  ASSERT_EQ(lineClose(line), 0);
  ASSERT_EQ(lineShutdown(app), 0);
  m_apps.clear();
  // The daemon runs TSPI_providerShutdown only when it stops, so it must be stopped before the
  // record is read; with the embedded host the last lineShutdown has already ended the runtime.
  StopHost();
  std::vector<std::string> names = Names(ProviderLog());
  // AddProvider's two install exports always come first.
  names.erase(names.begin(), names.begin() + 2);  // the two install exports
  const std::vector<std::string> expected = {"TSPI_lineNegotiateTSPIVersion",
                                             "TSPI_providerEnumDevices",
                                             "TSPI_providerInit",
                                             "base 0 version 0x00020002",
                                             "TSPI_lineNegotiateTSPIVersion(device)",
                                             "TSPI_lineGetDevCaps",  // the line's permanent identifier
                                             "TSPI_lineOpen",
                                             "TSPI_lineClose",
                                             "TSPI_providerShutdown"};
  EXPECT_EQ(names, expected);
}

TEST_P(RuntimeTest, LinesOfAllProvidersAreNumberedConsecutively) {
  // Two providers from two copies of the library, two lines each.
  UseProviderCopies({"first.tsp", "second.tsp"});
  ::setenv("TEST_PROVIDER_LINES", "2", 1);
  AddProvider("first.tsp");
  const DWORD second = AddProvider("second.tsp");
  DWORD devices = 0;
  const HLINEAPP app = Initialize(&devices);
  ASSERT_EQ(devices, 4u);
  const std::vector<std::string> log = ProviderLog();
  EXPECT_NE(std::find(log.begin(), log.end(), std::to_string(second) + " base 2 version 0x00020002"),
            log.end());

  std::vector<unsigned char> bytes(1024);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
  caps->dwTotalSize = 1024;
  ASSERT_EQ(lineGetDevCapsA(app, 3, 0x00020000, 0, caps), 0);
  EXPECT_EQ(caps->dwPermanentLineID, (second << 16) | 1u);
  EXPECT_EQ(Text(bytes, caps->dwLineNameSize, caps->dwLineNameOffset), "Test Line 1 – Süd");
  // Devices are numbered 0 to 3, so 4 is past the end.
  EXPECT_EQ(lineGetDevCapsA(app, 4, 0x00020000, 0, caps), LINEERR_BADDEVICEID);
}

TEST_P(RuntimeTest, AProviderThatBlocksDelaysOnlyItsOwnLaterCalls) {
  UseProviderCopies({"first.tsp", "second.tsp"});
  const DWORD slowId = AddProvider("first.tsp");
  AddProvider("second.tsp");
  ::setenv("TEST_PROVIDER_SLOW_ID", std::to_string(slowId).c_str(), 1);
  const HLINEAPP app = Initialize();
  auto caps = [app](DWORD device) {
    std::vector<unsigned char> bytes(512);
    reinterpret_cast<LINEDEVCAPS*>(bytes.data())->dwTotalSize = 512;
    return lineGetDevCapsA(app, device, 0x00020000, 0, reinterpret_cast<LINEDEVCAPS*>(bytes.data()));
  };
  std::atomic<bool> slowDone{false};
  std::thread slow([&] {
    EXPECT_EQ(caps(0), 0);
    slowDone = true;
  });
  // The host asked once at start, for the line's permanent identifier.
  const std::string blocked = std::to_string(slowId) + " TSPI_lineGetDevCaps";
  // Polls for up to about 1 s until the slow provider has logged its second TSPI_lineGetDevCaps,
  // which means the thread's call is now inside it.
  for (int i = 0; i < 500; ++i) {
    const std::vector<std::string> log = ProviderLog();
    if (std::count(log.begin(), log.end(), blocked) == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Device 1 belongs to the other provider, so the call must return while device 0's call still
  // waits: blocking holds up only the provider that blocks.
  EXPECT_EQ(caps(1), 0) << "the other provider answers";
  EXPECT_FALSE(slowDone.load()) << "while the first one still blocks";
  slow.join();
  EXPECT_TRUE(slowDone.load());
}

TEST_P(RuntimeTest, DeviceCapabilitiesReachTheApplicationAsUtf8AndReportTheirNeededSize) {
  AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  std::vector<unsigned char> bytes(sizeof(LINEDEVCAPS));
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
  caps->dwTotalSize = sizeof(LINEDEVCAPS);
  ASSERT_EQ(lineGetDevCapsA(app, 0, 0x00020000, 0, caps), 0);
  // The provider's UTF-16 texts: "Zentavrix Test Provider" and "Test Line 0 – Süd".
  EXPECT_EQ(caps->dwNeededSize, 268u + 2 * 24 + 2 * 18);
  // Only the fixed 268 bytes were filled, so the texts are left out and their sizes stay 0.
  EXPECT_EQ(caps->dwUsedSize, 268u);
  EXPECT_EQ(caps->dwLineNameSize, 0u);
  EXPECT_EQ(caps->dwNumAddresses, 1u);

  bytes.resize(caps->dwNeededSize);
  // The pointer is taken again because the resize may have moved the buffer.
  caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
  caps->dwTotalSize = static_cast<DWORD>(bytes.size());
  ASSERT_EQ(lineGetDevCapsA(app, 0, 0x00020000, 0, caps), 0);
  EXPECT_EQ(caps->dwStringFormat, STRINGFORMAT_ASCII);
  EXPECT_EQ(Text(bytes, caps->dwProviderInfoSize, caps->dwProviderInfoOffset), "Zentavrix Test Provider");
  EXPECT_EQ(Text(bytes, caps->dwLineNameSize, caps->dwLineNameOffset), "Test Line 0 – Süd");
  // The UTF-8 name is 21 bytes with its NUL, since the dash and the umlaut take more than one byte
  // each.
  EXPECT_EQ(caps->dwLineNameSize, std::string("Test Line 0 – Süd").size() + 1);

  LINEDEVCAPS tooSmall{};
  // 200 bytes is short of the 268-byte fixed part.
  tooSmall.dwTotalSize = 200;
  EXPECT_EQ(lineGetDevCapsA(app, 0, 0x00020000, 0, &tooSmall), LINEERR_STRUCTURETOOSMALL);
}

TEST_P(RuntimeTest, AMadeCallRepliesAfterCompletionAndReportsItsStatesUntilDropped) {
  AddProvider("test_provider.tsp");
  HANDLE event = nullptr;
  const HLINEAPP app = Initialize(nullptr, &event);
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  HCALL call = 0;
  const LONG request = lineMakeCallA(line, &call, "+49 69 123", 0, nullptr);
  ASSERT_GT(request, 0);
  ASSERT_NE(call, 0u);
  // The event must be signalled once the first message is queued.
  EXPECT_EQ(lineWaitForMessageEvent(event, 5000), WAIT_OBJECT_0);

  std::vector<LINEMESSAGE> before;
  const LINEMESSAGE reply = WaitFor(app, IsReply(request), 5000, &before);
  EXPECT_EQ(reply.dwParam2, 0u);
  EXPECT_EQ(reply.dwCallbackInstance, 0x5150u);
  // Nothing is passed over before the reply, so the reply comes before the first call state.
  EXPECT_TRUE(before.empty()) << "the provider completes before its first call state";
  const LINEMESSAGE dialing = WaitFor(app, IsCallState(call, LINECALLSTATE_DIALING));
  EXPECT_EQ(dialing.dwCallbackInstance, 0x5150u);
  // dwParam3 reports a privilege only to an application that is learning of the call; compare the
  // non-zero privilege on an incoming OFFERING.
  EXPECT_EQ(dialing.dwParam3, 0u) << "the maker holds its handle already";
  WaitFor(app, IsCallState(call, LINECALLSTATE_PROCEEDING));
  WaitFor(app, IsCallState(call, LINECALLSTATE_CONNECTED));

  const std::vector<unsigned char> info = CallInfo(call);
  const auto* callInfo = reinterpret_cast<const LINECALLINFO*>(info.data());
  EXPECT_EQ(Text(info, callInfo->dwCalledIDSize, callInfo->dwCalledIDOffset), "+49 69 123");
  EXPECT_EQ(callInfo->dwOrigin, LINECALLORIGIN_OUTBOUND);
  EXPECT_EQ(callInfo->hLine, line);
  EXPECT_EQ(callInfo->dwNumOwners, 1u);
  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof(status);
  ASSERT_EQ(lineGetCallStatus(call, &status), 0);
  EXPECT_EQ(status.dwCallState, LINECALLSTATE_CONNECTED);
  EXPECT_EQ(status.dwCallPrivilege, LINECALLPRIVILEGE_OWNER);

  // While the call is active its only owner may not deallocate it; the call is dropped and must
  // reach IDLE first.
  EXPECT_EQ(lineDeallocateCall(call), LINEERR_INVALCALLSTATE)
      << "the sole owner must drop an active call first";
  const LONG drop = lineDrop(call, nullptr, 0);
  ASSERT_GT(drop, 0);
  // Each asynchronous request gets its own identifier.
  EXPECT_NE(drop, request);
  WaitFor(app, IsReply(drop));
  WaitFor(app, IsCallState(call, LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);
  // After deallocation the handle is no longer valid.
  EXPECT_EQ(lineGetCallStatus(call, &status), LINEERR_INVALCALLHANDLE);
}

TEST_P(RuntimeTest, ARequestTheProviderRefusesAtOnceReturnsItsErrorWithoutAReplyOrACallHandle) {
  AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  // The handle is preset so that the check below shows the runtime clears it when a request is
  // refused at once.
  HCALL busy = 0x7777;
  // The "*busy" number makes the provider refuse the request at once, so the negative error is the
  // result and no request identifier is given.
  EXPECT_EQ(lineMakeCallA(line, &busy, "*busy", 0, nullptr), LINEERR_CALLUNAVAIL);
  EXPECT_EQ(busy, 0u);
  HCALL call = 0;
  const LONG made = lineMakeCallA(line, &call, "123", 0, nullptr);
  ASSERT_GT(made, 0);
  WaitFor(app, IsReply(made));
  WaitFor(app, IsCallState(call, LINECALLSTATE_CONNECTED));
  // Also refused at once, so no reply may follow it either.
  EXPECT_EQ(lineAnswer(call, nullptr, 0), LINEERR_INVALCALLSTATE) << "a connected call cannot be answered";

  // The refused requests leave no reply behind.
  const LONG drop = lineDrop(call, nullptr, 0);
  // The messages passed over while waiting for the drop's reply are the ones that could carry a
  // stray reply to a refused request.
  ASSERT_GT(drop, 0);
  std::vector<LINEMESSAGE> between;
  WaitFor(app, IsReply(drop), 5000, &between);
  for (const LINEMESSAGE& m : between) {
    EXPECT_NE(m.dwMessageID, static_cast<DWORD>(LINE_REPLY)) << "reply to request " << m.dwParam1;
  }
  WaitFor(app, IsCallState(call, LINECALLSTATE_IDLE));
  ASSERT_EQ(lineDeallocateCall(call), 0);
  ASSERT_EQ(lineShutdown(app), 0);  // lets the provider's queued calls run
  m_apps.clear();
  StopHost();
  const std::vector<std::string> names = Names(ProviderLog());
  // Exactly one close: the connected call's. The refused "*busy" call never got a provider call,
  // so it is never closed.
  EXPECT_EQ(std::count(names.begin(), names.end(), "TSPI_lineCloseCall"), 1)
      << "no close for the call never made";
}

// A provider that never completes a request, or does not even return from
// it in time: the application gets LINEERR_OPERATIONFAILED after the
// runtime's deadline (set short here), once, and the provider's late answer
// is dropped while the line goes on.
TEST_P(RuntimeTest, ARequestTheProviderDoesNotAnswerInTimeFailsOnceAndItsLateAnswerIsDropped) {
  AddProvider("test_provider.tsp");
  platform::RegistryStore store;
  // The 1000 ms deadline is written before Initialize, so it is in place when the host starts.
  ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix\\Telephony"), platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword("Software\\Zentavrix\\Telephony", "RequestDeadlineMs", 1000), platform::kErrorSuccess);
  const HLINEAPP app = Initialize();
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  std::vector<LINEMESSAGE> passed;
  // The one answer a request gets: its error at once, or its LINE_REPLY.
  auto outcome = [&](LONG request) {
    // A negative return is the error given at once; otherwise the reply's dwParam2 is the result.
    // The wait of 10 s leaves room past the 1 s deadline, and skipped messages pile up in passed.
    return request < 0 ? request : static_cast<LONG>(WaitFor(app, IsReply(request), 10000, &passed).dwParam2);
  };
  // "*silent" is taken but never completed; "*stall" does not return from the provider in time.
  // Both must fail once, with LINEERR_OPERATIONFAILED.
  for (const char* number : {"*silent", "*stall"}) {
    SCOPED_TRACE(number);
    HCALL failed = 0;
    EXPECT_EQ(outcome(lineMakeCallA(line, &failed, number, 0, nullptr)), LINEERR_OPERATIONFAILED);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof(status);
    // The call handle from the failed dial must no longer be valid.
    EXPECT_NE(lineGetCallStatus(failed, &status), 0) << "the failed dial's handle is gone";
  }

  // The provider completes the silent request as it takes the next dial,
  // after the stalled one has returned: those completions come before the
  // new dial's and are dropped; the new dial goes on.
  const auto stalled = [this] {
    const std::vector<std::string> names = Names(ProviderLog());
    return std::find(names.begin(), names.end(), "stall returns") != names.end();
  };
  // Polls for up to 10 s (200 × 50 ms) for the provider to record that the stalled call returned.
  for (int i = 0; i < 200 && !stalled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(stalled());
  HCALL call = 0;
  const LONG next = lineMakeCallA(line, &call, "*release", 0, nullptr);
  ASSERT_GT(next, 0);
  // Cleared so that only messages between the new dial and its reply are checked for late replies.
  passed.clear();
  EXPECT_EQ(outcome(next), 0);
  for (const LINEMESSAGE& m : passed) {
    // Late completions of "*silent" and "*stall" must not appear as replies.
    EXPECT_NE(m.dwMessageID, static_cast<DWORD>(LINE_REPLY)) << "second reply to request " << m.dwParam1;
  }
  WaitFor(app, IsCallState(call, LINECALLSTATE_CONNECTED));
  // The line still works: a drop on the new call gets its own successful reply.
  EXPECT_EQ(outcome(lineDrop(call, nullptr, 0)), 0);
}

TEST_P(RuntimeTest, ACompletionInsideTheProvidersFunctionStillRepliesToTheApplication) {
  AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  HCALL call = 0;
  WaitFor(app, IsReply(lineMakeCallA(line, &call, "123", 0, nullptr)));
  // The hold is completed inside the provider's function, and its reply must still be delivered.
  const LONG hold = lineHold(call);
  ASSERT_GT(hold, 0);
  EXPECT_EQ(WaitFor(app, IsReply(hold)).dwParam2, 0u);
  WaitFor(app, IsCallState(call, LINECALLSTATE_ONHOLD));
  // The provider has no unhold, so the runtime refuses at once without asking it.
  EXPECT_EQ(lineUnhold(call), LINEERR_OPERATIONUNAVAIL) << "the provider has no unhold";
}

TEST_P(RuntimeTest, ACallTheProviderCreatesReachesOwnersAndMonitorsWithTheirPrivilege) {
  ::setenv("TEST_PROVIDER_RING", "0301234567", 1);
  AddProvider("test_provider.tsp");
  const HLINEAPP owner = Initialize();
  const HLINEAPP monitor = Initialize();
  const HLINEAPP none = Initialize();
  Open(none, 0, LINECALLPRIVILEGE_NONE);
  Open(monitor, 0, LINECALLPRIVILEGE_MONITOR, 0x22);
  // The owner opens last and still gets the call with owner privilege; monitor is included so that
  // it receives both privileges.
  const HLINE ownerLine = Open(owner, 0, LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, 0x11);

  // LINE_APPNEWCALL carries the application's line in hDevice, its new call handle in dwParam2 and
  // its privilege in dwParam3.
  const LINEMESSAGE appNewCall =
      WaitFor(owner, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_APPNEWCALL; });
  EXPECT_EQ(appNewCall.hDevice, ownerLine);
  EXPECT_EQ(appNewCall.dwParam3, LINECALLPRIVILEGE_OWNER);
  const auto call = static_cast<HCALL>(appNewCall.dwParam2);
  const LINEMESSAGE offering = WaitFor(owner, IsCallState(call, LINECALLSTATE_OFFERING));
  EXPECT_EQ(offering.dwParam3, LINECALLPRIVILEGE_OWNER);
  EXPECT_EQ(offering.dwCallbackInstance, 0x11u);
  WaitFor(owner, [call](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLINFO && m.hDevice == call && m.dwParam1 == LINECALLINFOSTATE_CALLERID;
  });

  const LINEMESSAGE watched =
      WaitFor(monitor, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CALLSTATE; });
  EXPECT_EQ(watched.dwParam3, LINECALLPRIVILEGE_MONITOR);
  // The monitor's handle differs from the owner's, and answering through it is refused, since
  // monitoring gives no control.
  EXPECT_NE(watched.hDevice, call) << "each application has its own handle";
  EXPECT_EQ(lineAnswer(static_cast<HCALL>(watched.hDevice), nullptr, 0), LINEERR_NOTOWNER);
  LINEMESSAGE nothing{};
  // The application without privilege must get nothing within 200 ms.
  EXPECT_NE(lineGetMessage(none, &nothing, 200), 0) << "a line opened without privilege sees no calls";

  const std::vector<unsigned char> info = CallInfo(call);
  const auto* callInfo = reinterpret_cast<const LINECALLINFO*>(info.data());
  EXPECT_EQ(Text(info, callInfo->dwCallerIDSize, callInfo->dwCallerIDOffset), "0301234567");
  EXPECT_EQ(Text(info, callInfo->dwCallerIDNameSize, callInfo->dwCallerIDNameOffset), "Anrufer Ölmann");
  EXPECT_EQ(callInfo->dwOrigin, LINECALLORIGIN_INBOUND);
  EXPECT_EQ(callInfo->dwNumOwners, 1u);
  // One owner and one monitor; the application opened without privilege is not counted.
  EXPECT_EQ(callInfo->dwNumMonitors, 1u);

  const LONG answer = lineAnswer(call, nullptr, 0);
  ASSERT_GT(answer, 0);
  WaitFor(owner, IsReply(answer));
  WaitFor(owner, IsCallState(call, LINECALLSTATE_CONNECTED));
  WaitFor(monitor, IsCallState(static_cast<HCALL>(watched.hDevice), LINECALLSTATE_CONNECTED));
  const std::vector<std::string> log = ProviderLog();
  // The test provider records "newcall-accepted" at the end of the line; this shows that the host
  // accepted the call the provider created.
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.ends_with("newcall-accepted"); }),
            log.end());
}

TEST_P(RuntimeTest, ANonReentrantProviderIsCalledOneAtATimeWhileItsThreadsRaiseEvents) {
  ::setenv("TEST_PROVIDER_CHATTER", "1", 1);
  ::setenv("TEST_PROVIDER_RING", "555", 1);
  AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  Open(app, 0, LINECALLPRIVILEGE_OWNER);
  const LINEMESSAGE offering = WaitFor(app, [](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_OFFERING;
  });
  const auto call = static_cast<HCALL>(offering.hDevice);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Four threads make 15 calls each: even threads ask for device capabilities and odd ones ask for
  // call status, 30 of each in all.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        if (t % 2 == 0) {
          std::vector<unsigned char> bytes(512);
          reinterpret_cast<LINEDEVCAPS*>(bytes.data())->dwTotalSize = 512;
          failures +=
              lineGetDevCapsA(app, 0, 0x00020000, 0, reinterpret_cast<LINEDEVCAPS*>(bytes.data())) != 0;
        } else {
          LINECALLSTATUS status{};
          status.dwTotalSize = sizeof(status);
          failures += lineGetCallStatus(call, &status) != 0;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // A LINE_LINEDEVSTATE from the provider's side must still arrive after the calls.
  WaitFor(app, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE; });
  const std::vector<std::string> names = Names(ProviderLog());
  // 30 asked here, one by the host for the line's permanent identifier.
  EXPECT_EQ(std::count(names.begin(), names.end(), "TSPI_lineGetDevCaps"), 31);
  EXPECT_EQ(std::count(names.begin(), names.end(), "TSPI_lineGetCallStatus"), 30);
  // The test provider records a line starting "OVERLAP" when entered while another call is inside
  // it; none may appear.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("OVERLAP"); }),
            0);
}

TEST_P(RuntimeTest, ADialogInstanceRequestRunsTheProvidersDialogWithTheRequestData) {
  const std::string dialogFile = (m_root.path() / "dialog.txt").string();
  ::setenv("TEST_PROVIDER_DIALOG_FILE", dialogFile.c_str(), 1);
  AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  HCALL call = 0;
  // The text after the "*dialog" marker, "start notepad", is the request data the provider passes
  // to its dialog.
  WaitFor(app, IsReply(lineMakeCallA(line, &call, "*dialogstart notepad", 0, nullptr)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::string> names;
  // Polls for up to 5 s until the dialog instance has been freed.
  while (std::chrono::steady_clock::now() < deadline) {
    names = Names(ProviderLog());
    if (std::find(names.begin(), names.end(), "TSPI_providerFreeDialogInstance") != names.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "dialog-instance-given"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "TSPI_providerFreeDialogInstance"), names.end());
  std::string data;
  // The dialog wrote the data it was given as the first line of its file.
  std::getline(std::ifstream(dialogFile), data);
  EXPECT_EQ(data, "start notepad");
}

TEST_P(RuntimeTest, ProviderDialogsAndConfigurationRunInTheApplicationsProcess) {
  const DWORD id = AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  HCALL call = 0;
  // The "*dialogshown" number makes the provider show a generic dialog, and its record must come
  // from this process.
  WaitFor(app, IsReply(lineMakeCallA(line, &call, "*dialogshown", 0, nullptr)));
  ASSERT_EQ(lineConfigProvider(nullptr, id), 0);
  // id + 1 is not a listed provider, since only one was added.
  EXPECT_EQ(lineConfigProvider(nullptr, id + 1), LINEERR_INVALPARAM);
  // The test provider ends those record lines with " in process <pid>", so a match shows that the
  // export ran here and not in telephonyd.
  const std::string here = " in process " + std::to_string(getpid());
  std::vector<std::string> log;
  for (int tries = 0; tries < 250; ++tries) {
    log = ProviderLog();
    // Polls for up to 5 s (250 × 20 ms) until both the configuration and the dialog have been
    // recorded from this process.
    if (std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.ends_with(here); }) == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(std::find(log.begin(), log.end(), std::to_string(id) + " TUISPI_providerConfig" + here), log.end());
  // The dialog's library is a copy of its own in the application when the daemon runs the provider.
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.ends_with(" TUISPI_providerGenericDialog" + here); }),
            log.end());
}

TEST_P(RuntimeTest, BadHandlesAndParametersGiveTheDocumentedErrors) {
  AddProvider("test_provider.tsp");
  const HLINEAPP app = Initialize();
  HLINE line = 0;
  HCALL call = 0;
  DWORD version = 0;
  LINEMESSAGE message{};
  struct Case {
    const char* what;
    LONG result;
    LONG expected;
  };
  // Every call in the table runs while the array is built, in order from the first to the last;
  // the loop below only compares the results.
  const Case cases[] = {
      {"open unknown app", lineOpenA(9999, 0, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER, 4, nullptr),
       LINEERR_INVALAPPHANDLE},
      {"open bad device", lineOpenA(app, 7, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER, 4, nullptr),
       LINEERR_BADDEVICEID},
      {"open bad privilege", lineOpenA(app, 0, &line, 0x00020000, 0, 0, 0x10, 4, nullptr),
       LINEERR_INVALPRIVSELECT},
      {"open none with owner",
       lineOpenA(app, 0, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_OWNER, 4,
                 nullptr),
       LINEERR_INVALPRIVSELECT},
      {"open bad version", lineOpenA(app, 0, &line, 0x00030000, 0, 0, LINECALLPRIVILEGE_OWNER, 4, nullptr),
       LINEERR_INCOMPATIBLEAPIVERSION},
      {"negotiate out of range", lineNegotiateAPIVersion(app, 0, 0x00030000, 0x00030001, &version, nullptr),
       LINEERR_INCOMPATIBLEAPIVERSION},
      {"make call bad line", lineMakeCallA(4242, &call, "1", 0, nullptr), LINEERR_INVALLINEHANDLE},
      {"drop bad call", lineDrop(4242, nullptr, 0), LINEERR_INVALCALLHANDLE},
      {"privilege bad value", lineSetCallPrivilege(4242, LINECALLPRIVILEGE_OWNER), LINEERR_INVALCALLHANDLE},
      {"close bad line", lineClose(4242), LINEERR_INVALLINEHANDLE},
      {"message bad app", lineGetMessage(4242, &message, 0), LINEERR_INVALAPPHANDLE},
      {"message no buffer", lineGetMessage(app, nullptr, 0), LINEERR_INVALPOINTER},
      {"message timeout", lineGetMessage(app, &message, 10), LINEERR_OPERATIONFAILED},
      {"shutdown bad app", lineShutdown(4242), LINEERR_INVALAPPHANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.what;
  }
  // A range from 0x00010004 up to 0x00030000 includes the current version, which is the one
  // agreed.
  ASSERT_EQ(lineNegotiateAPIVersion(app, 0, 0x00010004, 0x00030000, &version, nullptr), 0);
  EXPECT_EQ(version, TAPI_CURRENT_VERSION);
  line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  // A null call-handle pointer is refused before anything reaches the provider.
  EXPECT_EQ(lineMakeCallA(line, nullptr, "1", 0, nullptr), LINEERR_INVALPOINTER);
  WaitFor(app, IsReply(lineMakeCallA(line, &call, "1", 0, nullptr)));
  // 8 is not an accepted privilege value for an existing call.
  EXPECT_EQ(lineSetCallPrivilege(call, 8), LINEERR_INVALCALLPRIVILEGE);
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  // The hidden-window notification option is refused here with LINEERR_INVALPARAM.
  params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
  HLINEAPP other = 0;
  DWORD devices = 0;
  DWORD api = TAPI_CURRENT_VERSION;
  EXPECT_EQ(lineInitializeExA(&other, nullptr, nullptr, "x", &devices, &api, &params), LINEERR_INVALPARAM);
}

TEST_P(RuntimeTest, ShutdownWakesAWaitingApplicationThreadAndInvalidatesItsEvent) {
  AddProvider("test_provider.tsp");
  HANDLE event = nullptr;
  const HLINEAPP app = Initialize(nullptr, &event);
  const HLINEAPP other = Initialize();
  std::atomic<LONG> result{0};
  // Waits with no time-out; only the shutdown below can end it.
  std::thread waiter([&] {
    LINEMESSAGE message{};
    result = lineGetMessage(app, &message, INFINITE);
  });
  // Gives the thread time to enter its wait; the test does not depend on it having done so.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(lineShutdown(app), 0);
  waiter.join();
  // Only other remains for the destructor; app is already shut down.
  m_apps = {other};
  EXPECT_EQ(result.load(), LINEERR_INVALAPPHANDLE);
  // The event of a shut-down application fails the wait instead of blocking.
  EXPECT_EQ(lineWaitForMessageEvent(event, 10), WAIT_FAILED);
}

// Waits more than the 5 s a worker is given at shutdown.
TEST_F(EmbeddedRuntimeTest, LongWaitAProviderStuckInShutdownIsLeftRunningWithTheRuntimeStillAliveUnderIt) {
  const DWORD id = AddProvider("test_provider.tsp");
  ::setenv("TEST_PROVIDER_SHUTDOWN_MS", "6500", 1);
  const HLINEAPP app = Initialize();
  Open(app, 0, LINECALLPRIVILEGE_OWNER);
  ASSERT_EQ(lineShutdown(app), 0);
  m_apps.clear();
  const std::string returned = std::to_string(id) + " TSPI_providerShutdown returns";
  auto hasReturned = [&] {
    const std::vector<std::string> log = ProviderLog();
    return std::find(log.begin(), log.end(), returned) != log.end();
  };
  // lineShutdown has already returned while the provider is still inside its shutdown.
  EXPECT_FALSE(hasReturned()) << "shutdown gave up waiting for the stuck provider";
  // Polls for up to 4 s more, enough for the 6.5 s shutdown to finish.
  for (int i = 0; i < 400 && !hasReturned(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(hasReturned());
  // The worker ends its task on the old runtime; a new one starts cleanly.
  ::unsetenv("TEST_PROVIDER_SHUTDOWN_MS");
  DWORD devices = 0;
  // A new Initialize starts a fresh runtime while the old worker has just ended; one device must
  // be found again.
  const HLINEAPP again = Initialize(&devices);
  EXPECT_EQ(devices, 1u);
  Open(again, 0, LINECALLPRIVILEGE_OWNER);
}

TEST_P(RuntimeTest, AProviderThatStatesNoVersionAtTheFirstNegotiationIsLoadedWithVersion2_2) {
  ::setenv("TEST_PROVIDER_UNSTATED_VERSION", "1", 1);
  const DWORD id = AddProvider("test_provider.tsp");
  DWORD devices = 0;
  const HLINEAPP app = Initialize(&devices);
  ASSERT_EQ(devices, 1u);
  const std::vector<std::string> log = ProviderLog();
  EXPECT_NE(std::find(log.begin(), log.end(), std::to_string(id) + " base 0 version 0x00020002"), log.end());
  const HLINE line = Open(app, 0, LINECALLPRIVILEGE_OWNER);
  HCALL call = 0;
  ASSERT_GT(lineMakeCallA(line, &call, "123", 0, nullptr), 0);
  // Calls still work at that version.
  WaitFor(app, IsCallState(call, LINECALLSTATE_CONNECTED));
}

TEST_P(RuntimeTest, CallInformationRaisedBeforeTheFirstStateReachesOwnerAndMonitorWithTheCall) {
  ::setenv("TEST_PROVIDER_RING", "0301234567", 1);
  ::setenv("TEST_PROVIDER_INFO_FIRST", "1", 1);
  AddProvider("test_provider.tsp");
  const HLINEAPP owner = Initialize();
  const HLINEAPP monitor = Initialize();
  Open(monitor, 0, LINECALLPRIVILEGE_MONITOR);
  Open(owner, 0, LINECALLPRIVILEGE_OWNER);
  // The owner's messages are read first; the monitor's wait in its own queue.
  for (const auto& [app, privilege] :
       {std::pair{owner, LINECALLPRIVILEGE_OWNER}, {monitor, LINECALLPRIVILEGE_MONITOR}}) {
    const LINEMESSAGE announced =
        WaitFor(app, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_APPNEWCALL; });
    // The announcement still comes first and names each application's privilege.
    EXPECT_EQ(announced.dwParam3, privilege);
    const auto call = static_cast<HCALL>(announced.dwParam2);
    std::vector<LINEMESSAGE> before;
    const LINEMESSAGE offering = WaitFor(app, IsCallState(call, LINECALLSTATE_OFFERING), 5000, &before);
    EXPECT_EQ(offering.dwParam3, privilege) << "the first state still tells the privilege";
    std::vector<DWORD> items;
    for (const LINEMESSAGE& m : before) {
      if (m.dwMessageID == LINE_CALLINFO && m.hDevice == call)
        items.push_back(static_cast<DWORD>(m.dwParam1));
    }
    // Both items raised early arrive after the announcement and before OFFERING, in the order
    // raised: caller ID, then origin.
    EXPECT_EQ(items, (std::vector<DWORD>{LINECALLINFOSTATE_CALLERID, LINECALLINFOSTATE_ORIGIN}));
    const std::vector<unsigned char> info = CallInfo(call);
    const auto* callInfo = reinterpret_cast<const LINECALLINFO*>(info.data());
    EXPECT_EQ(Text(info, callInfo->dwCallerIDSize, callInfo->dwCallerIDOffset), "0301234567");
    EXPECT_EQ(callInfo->dwOrigin, LINECALLORIGIN_INBOUND);
  }
}

TEST_P(RuntimeTest, CallInformationNamesTheCallsAddressAndTheApplicationThatTookItFirst) {
  ::setenv("TEST_PROVIDER_RING", "0301234567", 1);
  AddProvider("test_provider.tsp");
  const HLINEAPP desk = Initialize(nullptr, nullptr, "Schreibtisch");
  // An application with a null name goes by its program's name.
  const HLINEAPP watcher = Initialize(nullptr, nullptr, nullptr);
  const HLINE deskLine = Open(desk, 0, LINECALLPRIVILEGE_OWNER);
  Open(watcher, 0, LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR);
  auto appName = [](HCALL call) {
    const std::vector<unsigned char> info = CallInfo(call);
    const auto* callInfo = reinterpret_cast<const LINECALLINFO*>(info.data());
    return Text(info, callInfo->dwAppNameSize, callInfo->dwAppNameOffset);
  };

  // The incoming call: nobody has taken it, then the watcher answers it.
  const LINEMESSAGE rings =
      WaitFor(desk, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_APPNEWCALL; });
  const auto deskCall = static_cast<HCALL>(rings.dwParam2);
  WaitFor(desk, IsCallState(deskCall, LINECALLSTATE_OFFERING));
  const LINEMESSAGE seen =
      WaitFor(watcher, [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_APPNEWCALL; });
  const auto watcherCall = static_cast<HCALL>(seen.dwParam2);
  // Nobody has answered the call yet, so no application name is given.
  EXPECT_EQ(appName(deskCall), "<none>");
  ASSERT_GT(lineAnswer(watcherCall, nullptr, 0), 0);
  WaitFor(desk, IsCallState(deskCall, LINECALLSTATE_CONNECTED));
  // The desk's view now names the watcher, the application that answered the call first.
  EXPECT_EQ(appName(deskCall), "telephony_tests") << "an application without a name goes by its program's";

  // A picked-up call, at the address the desk asked for.
  HCALL picked = 0;
  // The pickup goes to address 1, and its number becomes the call's caller ID.
  ASSERT_GT(linePickupA(deskLine, 1, &picked, "0697654321", nullptr), 0);
  WaitFor(desk, IsCallState(picked, LINECALLSTATE_CONNECTED));
  const std::vector<unsigned char> info = CallInfo(picked);
  const auto* callInfo = reinterpret_cast<const LINECALLINFO*>(info.data());
  EXPECT_EQ(callInfo->dwAddressID, 1u);
  EXPECT_EQ(callInfo->dwReason, LINECALLREASON_PICKUP);
  EXPECT_EQ(Text(info, callInfo->dwCallerIDSize, callInfo->dwCallerIDOffset), "0697654321");
  EXPECT_EQ(appName(picked), "Schreibtisch");
  // The incoming call stays at address 0.
  EXPECT_EQ(reinterpret_cast<const LINECALLINFO*>(CallInfo(deskCall).data())->dwAddressID, 0u);
}

// Each wait lasts its 300 ms time-out; only a lower bound is checked.
TEST_P(RuntimeTest, AMessageWaitAfterShutdownLastsItsTimeOutSoAnEventLoopCannotSpin) {
  // Two applications, so the first shutdown leaves the runtime running and the last ends it; both
  // cases must behave alike.
  AddProvider("test_provider.tsp");
  HANDLE firstEvent = nullptr;
  HANDLE lastEvent = nullptr;
  const HLINEAPP first = Initialize(nullptr, &firstEvent);
  const HLINEAPP last = Initialize(nullptr, &lastEvent);
  auto elapsedMs = [](const std::function<void()>& wait) {
    const auto start = std::chrono::steady_clock::now();
    wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
  };
  struct Case {
    const char* what;
    HLINEAPP app;
    HANDLE event;
  };
  // The first shuts down while the runtime lives on; the last takes the runtime with it.
  for (const Case& c :
       {Case{"runtime still running", first, firstEvent}, Case{"runtime gone", last, lastEvent}}) {
    ASSERT_EQ(lineShutdown(c.app), 0) << c.what;
    LINEMESSAGE message{};
    // Waits of 300 ms must last at least 290 ms, a small margin for clock granularity, instead of
    // returning at once.
    EXPECT_GE(elapsedMs([&] { EXPECT_EQ(lineWaitForMessageEvent(c.event, 300), WAIT_FAILED) << c.what; }),
              290);
    EXPECT_GE(
        elapsedMs([&] { EXPECT_EQ(lineGetMessage(c.app, &message, 300), LINEERR_INVALAPPHANDLE) << c.what; }),
        290);
    // Without a time-out nothing could ever end the wait: it fails at once.
    EXPECT_EQ(lineWaitForMessageEvent(c.event, INFINITE), WAIT_FAILED) << c.what;
    EXPECT_EQ(lineGetMessage(c.app, &message, INFINITE), LINEERR_INVALAPPHANDLE) << c.what;
  }
  // Both applications are shut down, so the destructor has none left.
  m_apps.clear();
}

// Runs every RuntimeTest case once per host, named by HostName.
INSTANTIATE_TEST_SUITE_P(Hosts, RuntimeTest, testing::Values(Host::Embedded, Host::Daemon), HostName);

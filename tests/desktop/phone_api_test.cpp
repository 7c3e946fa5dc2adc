// The library's C interface in this process, on the lines of the test
// provider: errors as codes with their texts, lines listed and opened, calls
// made, answered, held and dropped, every step an event on the descriptor.
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zentavrix/phone.h>

#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

// Each test adds test_provider_unhold.tsp with tapictl in the test's system root and sets
// ZENTAVRIX_TELEPHONY to embedded before any test opens the library.
class PhoneApiTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    // A failed ASSERT here ends SetUp, and the test body does not run.
    const testsupport::ProgramResult added = testsupport::RunProgram(
        testsupport::BuiltProgram("tapictl"), {"providers", "add", "test_provider_unhold.tsp"});
    ASSERT_EQ(added.exitCode, 0) << testing::PrintToString(added);
    ::setenv("ZENTAVRIX_TELEPHONY", "embedded", 1);
  }

  // Runs even when Open was never reached, so m_phone may still be nullptr here;
  // PhoneApiErrorsTest shows that close takes null.
  void TearDown() override { zx_phone_close(m_phone); }

  // A fatal failure here only returns from Open, so the calling test goes on with m_phone still
  // null.
  void Open() { ASSERT_EQ(zx_phone_open("phone api test", &m_phone), ZX_PHONE_OK); }

  // The next event of `call` of `type` (CALL_STATE: in `state`), waiting on
  // the descriptor; others are passed over. A failure when none comes.
  zx_phone_event WaitFor(zx_phone_call call, uint32_t type, int state = -1) {
    // One 10 s budget covers all events passed over on the way to the match.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      zx_phone_event event;
      // Queued events are drained first. Those that do not match are consumed and cannot be seen
      // by a later WaitFor. A `call` of 0 matches any call, and a `state` of -1 matches any state.
      while (zx_phone_next_event(m_phone, &event) == ZX_PHONE_OK) {
        if ((call == 0 || event.call == call) && event.type == type &&
            (state < 0 || event.state == static_cast<uint32_t>(state))) {
          return event;
        }
      }
      // Waits up to 100 ms for the descriptor to become readable. The result is ignored, so the
      // queue is drained again after data arrives or after the timeout.
      pollfd readable{zx_phone_event_fd(m_phone), POLLIN, 0};
      poll(&readable, 1, 100);
    }
    // The failure is non-fatal. The zeroed event lets callers read fields without crashing.
    ADD_FAILURE() << "no event " << type << " for call " << call;
    return zx_phone_event{};
  }

  zx_phone* m_phone = nullptr;
};

TEST(PhoneApiErrorsTest, EveryCodeHasItsOwnTextAndBadArgumentsAreRefused) {
  std::set<std::string> texts;
  // Codes run downward from ZX_PHONE_OK to ZX_PHONE_ERR_FAILED. The set keeps only distinct texts,
  // so two codes sharing a text would bring the size below 12.
  for (int code = ZX_PHONE_OK; code >= ZX_PHONE_ERR_FAILED; --code) texts.insert(zx_phone_error_text(code));
  EXPECT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts.count("unknown error"), 0u);
  // Codes outside that range, below it (-1000) or above OK (1), get the fallback text.
  EXPECT_STREQ(zx_phone_error_text(-1000), "unknown error");
  EXPECT_STREQ(zx_phone_error_text(1), "unknown error");
  EXPECT_STREQ(zx_phone_version(), "1.1.0");

  unsigned count = 0;
  zx_phone_call call = 0;
  zx_phone_event event;
  EXPECT_EQ(zx_phone_open(nullptr, nullptr), ZX_PHONE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(zx_phone_line_count(nullptr, &count), ZX_PHONE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(zx_phone_dial(nullptr, 0, "1", &call), ZX_PHONE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(zx_phone_next_event(nullptr, &event), ZX_PHONE_ERR_INVALID_ARGUMENT);
  // With no handle, the function returns the error code as its int in place of a descriptor.
  EXPECT_EQ(zx_phone_event_fd(nullptr), ZX_PHONE_ERR_INVALID_ARGUMENT);
  zx_phone_close(nullptr);
}

TEST_F(PhoneApiTest, ListsAndOpensLinesAndCutsTextsToTheBuffer) {
  Open();
  unsigned count = 0;
  ASSERT_EQ(zx_phone_line_count(m_phone, &count), ZX_PHONE_OK);
  ASSERT_EQ(count, 1u);
  char name[64];
  ASSERT_EQ(zx_phone_line_name(m_phone, 0, name, sizeof name), ZX_PHONE_OK);
  // The expected name holds an en dash and a ü, so its byte length is greater than its character
  // count.
  EXPECT_STREQ(name, "Test Line 0 – Süd");
  char cut[6];
  // A 6-byte buffer takes 5 bytes and the terminator. The cut text is still written, and the error
  // code is returned.
  EXPECT_EQ(zx_phone_line_name(m_phone, 0, cut, sizeof cut), ZX_PHONE_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(cut, "Test ");
  // With a count of 1, index 1 is out of range.
  EXPECT_EQ(zx_phone_line_name(m_phone, 1, name, sizeof name), ZX_PHONE_ERR_INVALID_ARGUMENT);

  // The preset 99, like "x" and served = 1 below, shows that the call really wrote its output.
  unsigned flags = 99;
  ASSERT_EQ(zx_phone_line_state(m_phone, 0, &flags), ZX_PHONE_OK);
  EXPECT_EQ(flags, 0u);
  char problem[64] = "x";
  EXPECT_EQ(zx_phone_line_problem(m_phone, 0, problem, sizeof problem), ZX_PHONE_ERR_LINE_NOT_OPEN);
  zx_phone_call call = 0;
  EXPECT_EQ(zx_phone_dial(m_phone, 0, "5550100", &call), ZX_PHONE_ERR_LINE_NOT_OPEN);
  ASSERT_EQ(zx_phone_line_open(m_phone, 0), ZX_PHONE_OK);
  // Opening twice succeeds, yet the second close below fails. Opens are not counted, and one close
  // ends the line.
  ASSERT_EQ(zx_phone_line_open(m_phone, 0), ZX_PHONE_OK);
  ASSERT_EQ(zx_phone_line_state(m_phone, 0, &flags), ZX_PHONE_OK);
  EXPECT_NE(flags & ZX_PHONE_LINE_OPEN, 0u);
  ASSERT_EQ(zx_phone_line_problem(m_phone, 0, problem, sizeof problem), ZX_PHONE_OK);
  EXPECT_STREQ(problem, "") << "the test line reports nothing wrong";
  EXPECT_EQ(zx_phone_line_close(m_phone, 0), ZX_PHONE_OK);
  EXPECT_EQ(zx_phone_line_close(m_phone, 0), ZX_PHONE_ERR_LINE_NOT_OPEN);
  int served = 1;
  EXPECT_EQ(zx_phone_is_served(m_phone, &served), ZX_PHONE_OK);
  EXPECT_EQ(served, 0);
}

TEST_F(PhoneApiTest, ACallIsMadeHeldAndDroppedWithItsEventsAndARefusedOneSaysWhy) {
  Open();
  ASSERT_EQ(zx_phone_line_open(m_phone, 0), ZX_PHONE_OK);
  zx_phone_call call = 0;
  ASSERT_EQ(zx_phone_dial(m_phone, 0, "5550100", &call), ZX_PHONE_OK);
  // The states are awaited in order. Each WaitFor consumes events up to its match, so an earlier
  // state cannot satisfy a later wait.
  WaitFor(call, ZX_PHONE_EVENT_CALL_STATE, ZX_PHONE_CALL_CONNECTED);
  ASSERT_EQ(zx_phone_hold(m_phone, call), ZX_PHONE_OK);
  WaitFor(call, ZX_PHONE_EVENT_CALL_STATE, ZX_PHONE_CALL_ON_HOLD);
  ASSERT_EQ(zx_phone_unhold(m_phone, call), ZX_PHONE_OK);
  WaitFor(call, ZX_PHONE_EVENT_CALL_STATE, ZX_PHONE_CALL_CONNECTED);
  ASSERT_EQ(zx_phone_drop(m_phone, call), ZX_PHONE_OK);
  WaitFor(call, ZX_PHONE_EVENT_CALL_STATE, ZX_PHONE_CALL_IDLE);
  zx_phone_call_state state = ZX_PHONE_CALL_OTHER;
  ASSERT_EQ(zx_phone_call_state_of(m_phone, call, &state), ZX_PHONE_OK);
  EXPECT_EQ(state, ZX_PHONE_CALL_IDLE);
  EXPECT_STREQ(zx_phone_call_state_name(state), "idle");
  ASSERT_EQ(zx_phone_call_release(m_phone, call), ZX_PHONE_OK);
  // After release the handle is unknown to the library.
  EXPECT_EQ(zx_phone_call_state_of(m_phone, call, &state), ZX_PHONE_ERR_INVALID_ARGUMENT);

  zx_phone_call refused = 0;
  // The dial request itself is accepted. The refusal of this number only arrives later, as a
  // REQUEST_FAILED event carrying the error.
  ASSERT_EQ(zx_phone_dial(m_phone, 0, "*unreachable", &refused), ZX_PHONE_OK);
  const zx_phone_event failed = WaitFor(refused, ZX_PHONE_EVENT_REQUEST_FAILED);
  EXPECT_EQ(failed.error, ZX_PHONE_ERR_REFUSED);
}

TEST_F(PhoneApiTest, AnIncomingCallIsDispatchedWithItsCallerAndAnswered) {
  ::setenv("TEST_PROVIDER_RING", "0301234", 1);
  Open();
  ASSERT_EQ(zx_phone_line_open(m_phone, 0), ZX_PHONE_OK);
  struct Seen {
    zx_phone_call call = 0;
    std::vector<uint32_t> types;
  } seen;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Each dispatch passes queued events to the callback. The loop stops once an OFFERING state has
  // given the call handle.
  while (seen.call == 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{zx_phone_event_fd(m_phone), POLLIN, 0};
    poll(&readable, 1, 100);
    ASSERT_EQ(zx_phone_dispatch(
                  m_phone,
                  [](zx_phone*, const zx_phone_event* event, void* data) {
                    auto* seen = static_cast<Seen*>(data);
                    seen->types.push_back(event->type);
                    if (event->type == ZX_PHONE_EVENT_CALL_STATE && event->state == ZX_PHONE_CALL_OFFERING) {
                      seen->call = event->call;
                    }
                  },
                  &seen),
              ZX_PHONE_OK);
  }
  ASSERT_NE(seen.call, 0u);
  // NEW_CALL must be the very first event dispatched, ahead of the OFFERING state.
  EXPECT_EQ(seen.types.front(), static_cast<uint32_t>(ZX_PHONE_EVENT_NEW_CALL));
  char number[32];
  char name[32];
  ASSERT_EQ(zx_phone_call_party(m_phone, seen.call, number, sizeof number, name, sizeof name), ZX_PHONE_OK);
  EXPECT_STREQ(number, "0301234");
  ASSERT_EQ(zx_phone_answer(m_phone, seen.call), ZX_PHONE_OK);
  WaitFor(seen.call, ZX_PHONE_EVENT_CALL_STATE, ZX_PHONE_CALL_CONNECTED);
}

}  // namespace

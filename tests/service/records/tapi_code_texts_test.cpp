/*
 * Checks the helpers that turn TAPI values into log text: LineErrorText for line error codes,
 * FlagNamesText for bit sets named by a table, and LineMessageText for whole LINEMESSAGE records.
 * The expected message texts reuse the formats of the other two for error and flag parameters.
 */
#include "service/records/tapi_code_texts.h"

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Lets codes be written as unsigned hex literals and passed as the LONG the function takes.
LONG Code(std::uint32_t value) {
  return static_cast<LONG>(value);
}

TEST(LineErrorTextTest, NamesEveryAssignedCodeOfTheRange) {
  std::set<std::string> seen;
  // Walks the codes 0x80000001 through 0x80000056. Two of them get the unused text, and each of
  // the others must give a distinct LINEERR_ name.
  for (std::uint32_t value = 0x80000001; value <= 0x80000056; ++value) {
    std::string text = LineErrorText(Code(value));
    if (value == 0x80000004 || value == 0x80000031) {
      EXPECT_EQ(text, "Error: LINEERR Unused constant, ERROR!!") << std::hex << value;
      continue;
    }
    ASSERT_TRUE(text.starts_with("Error: LINEERR_")) << std::hex << value << " " << text;
    EXPECT_TRUE(seen.insert(text).second) << "name used twice: " << text;
  }
  // 0x56 codes less the two unused ones: 86 - 2 = 84 distinct names.
  EXPECT_EQ(seen.size(), 0x56u - 2u);
  EXPECT_EQ(LineErrorText(LINEERR_ALLOCATED), "Error: LINEERR_ALLOCATED");
  EXPECT_EQ(LineErrorText(LINEERR_OPERATIONFAILED), "Error: LINEERR_OPERATIONFAILED");
  EXPECT_EQ(LineErrorText(LINEERR_NOMULTIPLEINSTANCE), "Error: LINEERR_NOMULTIPLEINSTANCE");
}

TEST(LineErrorTextTest, CodesOutsideTheRangeAreUnknown) {
  // Zero and 0x80000000 give the prefix with an empty name. Codes past the range and positive
  // codes instead get the Unknown text with lowercase hex.
  EXPECT_EQ(LineErrorText(0), "Error: ");
  EXPECT_EQ(LineErrorText(Code(0x80000000)), "Error: ");
  EXPECT_EQ(LineErrorText(Code(0x80000057)), "Unknown LINEERR_ code: 0x80000057");
  EXPECT_EQ(LineErrorText(Code(0x8000005C)), "Unknown LINEERR_ code: 0x8000005c");
  EXPECT_EQ(LineErrorText(Code(0xFFFFFFFF)), "Unknown LINEERR_ code: 0xffffffff");
  EXPECT_EQ(LineErrorText(5), "Unknown LINEERR_ code: 0x5");
}

TEST(FlagNamesTextTest, JoinsNamesOfSetBitsAndReportsUnnamedOnes) {
  // names[0] is used when no bit is set, and names[i] names bit 1 << (i - 1). A null entry and any
  // bit past the table are reported together as unknown.
  const char* const names[] = {"NONE", "ONE", "TWO", nullptr, "EIGHT"};
  struct Case {
    std::uint64_t value;
    const char* expected;
  };
  // For 0x31, bit 0x1 is named ONE, while bits 0x10 and 0x20 lie past the table and are joined as
  // '0x30'. The last case checks a bit above the low 32.
  for (const Case& c : std::vector<Case>{{0, "NONE"},
                                         {0x1, "ONE"},
                                         {0x3, "ONE, TWO"},
                                         {0x9, "ONE, EIGHT"},
                                         {0x4, "Unknown flags '0x4'"},
                                         {0x31, "ONE, Unknown flags '0x30'"},
                                         {0x100000000ull, "Unknown flags '0x100000000'"}}) {
    EXPECT_EQ(FlagNamesText(c.value, names, std::size(names)), c.expected) << std::hex << c.value;
  }
}

// The fixed device and callback values 0x11 and 0x22 appear in the text of a message the describer
// does not handle.
LINEMESSAGE Message(DWORD id, DWORD_PTR p1 = 0, DWORD_PTR p2 = 0, DWORD_PTR p3 = 0) {
  LINEMESSAGE message{};
  message.hDevice = 0x11;
  message.dwMessageID = id;
  message.dwCallbackInstance = 0x22;
  message.dwParam1 = p1;
  message.dwParam2 = p2;
  message.dwParam3 = p3;
  return message;
}

TEST(LineMessageTextTest, DescribesMessagesWithTheirParameters) {
  struct Case {
    LINEMESSAGE message;
    const char* expected;
  };
  // For most messages Param1 picks the state or flag names and Param2 adds a detail such as a
  // disconnect or busy mode, a parent call handle or a reply error. For call states, a nonzero
  // Param3 adds the privilege before the state.
  const std::vector<Case> cases = {
      {Message(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL),
       "LINE_CALLSTATE; LINECALLSTATE_DISCONNECTED: LINEDISCONNECTMODE_NORMAL"},
      {Message(LINE_CALLSTATE, LINECALLSTATE_OFFERING, 0, LINECALLPRIVILEGE_OWNER),
       "LINE_CALLSTATE; LINECALLPRIVILEGE_OWNER; LINECALLSTATE_OFFERING"},
      {Message(LINE_CALLSTATE, LINECALLSTATE_BUSY, LINEBUSYMODE_UNAVAIL),
       "LINE_CALLSTATE; LINECALLSTATE_BUSY: LINEBUSYMODE_UNAVAIL"},
      {Message(LINE_CALLSTATE, LINECALLSTATE_CONFERENCED, 0xabc),
       "LINE_CALLSTATE; LINECALLSTATE_CONFERENCED: Parent conference call handle: 0xabc"},
      {Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_ORIGIN),
       "LINE_CALLINFO; LINECALLINFOSTATE_ORIGIN, LINECALLINFOSTATE_CALLERID"},
      {Message(LINE_REPLY, 0x12, 0), "LINE_REPLY; Request ID: 0x12; Successful reply!"},
      {Message(LINE_REPLY, 0x12, static_cast<DWORD>(LINEERR_OPERATIONFAILED)),
       "LINE_REPLY; Request ID: 0x12; UnSuccessful reply; Error: LINEERR_OPERATIONFAILED"},
      {Message(LINE_LINEDEVSTATE, 0x2, 0x1, 3),
       "LINE_LINEDEVSTATE; LINEDEVSTATE_RINGING; Ring Mode: 0x1, Ring Count: 3"},
      {Message(LINE_LINEDEVSTATE, 0x40000, LINE_CREATE, 5),
       "LINE_LINEDEVSTATE; LINEDEVSTATE_REINIT; ReInit reason: LINE_CREATE, New Line Device ID '0x5'"},
      {Message(LINE_LINEDEVSTATE, 0x40000, LINE_LINEDEVSTATE, 0x200),
       "LINE_LINEDEVSTATE; LINEDEVSTATE_REINIT; ReInit reason: LINE_LINEDEVSTATE, LINEDEVSTATE_OPEN"},
      {Message(LINE_LINEDEVSTATE, 0x40000, LINE_CLOSE, 7),
       "LINE_LINEDEVSTATE; LINEDEVSTATE_REINIT; ReInit reason: LINE_CLOSE, dwParam3: 0x7"},
      {Message(LINE_ADDRESSSTATE, 1, 0x10),
       "LINE_ADDRESSSTATE; Address ID: 0x1, Address State: LINEADDRESSSTATE_INUSEMANY"},
      {Message(LINE_MONITORDIGITS, '5', 0x2), "LINE_MONITORDIGITS; LINEDIGITMODE_DTMF, Received: '5'"},
      {Message(LINE_MONITORMEDIA, 0x1 | 0x4),
       "LINE_MONITORMEDIA; LINEMEDIAMODE_INTERACTIVEVOICE, Unknown flags '0x1'"},
      {Message(LINE_MONITORTONE, 9), "LINE_MONITORTONE; AppSpecific tone '9'"},
      {Message(LINE_CREATE, 4), "LINE_CREATE; New Line Device ID '0x4'"},
      {Message(PHONE_CREATE, 4), "PHONE_CREATE; New Phone Device ID '0x4'"},
      {Message(LINE_CLOSE), "LINE_CLOSE; "},
      {Message(PHONE_STATE, 1, 2, 3), "PHONE_STATE; dwParam1: 0x1 , dwParam2: 0x2 , dwParam3: 0x3"},
      {Message(LINE_APPNEWCALL, 1, 2, 3),
       "Unknown dwMsg: '0x17', dwDevice: '0x11', dwCallbackInstance: '0x22', dwParam1: '0x1', dwParam2: "
       "'0x2', "
       "dwParam3: '0x3'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineMessageText(c.message), c.expected);
  }
}

}  // namespace

/*
 * Turns telephony line messages and error codes into readable trace text. LineMessageText names
 * the message and hands it to parametersText, which chooses by message ID either a helper or one
 * of the positional name tables. Every flag table is read through FlagNamesText, which maps bit i
 * to entry i+1 and gathers bits that have no name. Each formatted piece passes through format's
 * 1024-byte buffer, so it is cut at 1023 characters. Failed LINE_REPLY messages reuse
 * LineErrorText.
 */
#include "service/records/tapi_code_texts.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "service/records/call_state_names.h"
#include "telephony/tapi_names.h"

namespace {

// The error codes that have names, and the messages that have descriptions.
constexpr std::uint32_t kFirstLineError = 0x80000001u;  // LINEERR_ALLOCATED
// LineErrorText looks up names only for codes from kFirstLineError to kLastLineError inclusive.
// Any other nonzero code, except 0x80000000, is printed in hex.
constexpr std::uint32_t kLastLineError = 0x80000056u;   // LINEERR_NOMULTIPLEINSTANCE
// LineMessageText prints message IDs at or above this bound raw, with no name. IDs below it that
// have no case of their own fall to parametersText's default, which prints all three parameters in
// hex.
constexpr DWORD kDescribedMessages = PHONE_CREATE + 1;

// Names of the flag kinds, positional: entry 0 names the value 0, entry i
// the bit 2^(i-1).
constexpr const char* kAddressStates[] = {
    "0",
    "LINEADDRESSSTATE_OTHER",
    "LINEADDRESSSTATE_DEVSPECIFIC",
    "LINEADDRESSSTATE_INUSEZERO",
    "LINEADDRESSSTATE_INUSEONE",
    "LINEADDRESSSTATE_INUSEMANY",
    "LINEADDRESSSTATE_NUMCALLS",
    "LINEADDRESSSTATE_FORWARD",
    "LINEADDRESSSTATE_TERMINALS",
    "LINEADDRESSSTATE_CAPSCHANGE",
};

constexpr const char* kCallInfoStates[] = {
    "0",
    "LINECALLINFOSTATE_OTHER",
    "LINECALLINFOSTATE_DEVSPECIFIC",
    "LINECALLINFOSTATE_BEARERMODE",
    "LINECALLINFOSTATE_RATE",
    "LINECALLINFOSTATE_MEDIAMODE",
    "LINECALLINFOSTATE_APPSPECIFIC",
    "LINECALLINFOSTATE_CALLID",
    "LINECALLINFOSTATE_RELATEDCALLID",
    "LINECALLINFOSTATE_ORIGIN",
    "LINECALLINFOSTATE_REASON",
    "LINECALLINFOSTATE_COMPLETIONID",
    "LINECALLINFOSTATE_NUMOWNERINCR",
    "LINECALLINFOSTATE_NUMOWNERDECR",
    "LINECALLINFOSTATE_NUMMONITORS",
    "LINECALLINFOSTATE_TRUNK",
    "LINECALLINFOSTATE_CALLERID",
    "LINECALLINFOSTATE_CALLEDID",
    "LINECALLINFOSTATE_CONNECTEDID",
    "LINECALLINFOSTATE_REDIRECTIONID",
    "LINECALLINFOSTATE_REDIRECTINGID",
    "LINECALLINFOSTATE_DISPLAY",
    "LINECALLINFOSTATE_USERUSERINFO",
    "LINECALLINFOSTATE_HIGHLEVELCOMP",
    "LINECALLINFOSTATE_LOWLEVELCOMP",
    "LINECALLINFOSTATE_CHARGINGINFO",
    "LINECALLINFOSTATE_TERMINAL",
    "LINECALLINFOSTATE_DIALPARAMS",
    "LINECALLINFOSTATE_MONITORMODES",
    "LINECALLINFOSTATE_TREATMENT",
    "LINECALLINFOSTATE_QOS",
    "LINECALLINFOSTATE_CALLDATA",
};
// Checks that the header's value sits where this table puts it: entry 28, counted from entry 1 for
// bit 0, names bit 27.
static_assert(LINECALLINFOSTATE_MONITORMODES == 1u << 27);

constexpr const char* kCallPrivileges[] = {"0", "LINECALLPRIVILEGE_NONE", "LINECALLPRIVILEGE_MONITOR",
                                           "LINECALLPRIVILEGE_OWNER"};
static_assert(LINECALLPRIVILEGE_OWNER == 1u << 2);

constexpr const char* kBusyModes[] = {"0", "LINEBUSYMODE_STATION", "LINEBUSYMODE_TRUNK",
                                      "LINEBUSYMODE_UNKNOWN", "LINEBUSYMODE_UNAVAIL"};
static_assert(LINEBUSYMODE_UNAVAIL == 1u << 3);

constexpr const char* kDialToneModes[] = {"0",
                                          "LINEDIALTONEMODE_NORMAL",
                                          "LINEDIALTONEMODE_SPECIAL",
                                          "LINEDIALTONEMODE_INTERNAL",
                                          "LINEDIALTONEMODE_EXTERNAL",
                                          "LINEDIALTONEMODE_UNKNOWN",
                                          "LINEDIALTONEMODE_UNAVAIL"};
static_assert(LINEDIALTONEMODE_UNAVAIL == 1u << 5);

constexpr const char* kSpecialInfos[] = {"0",
                                         "LINESPECIALINFO_NOCIRCUIT",
                                         "LINESPECIALINFO_CUSTIRREG",
                                         "LINESPECIALINFO_REORDER",
                                         "LINESPECIALINFO_UNKNOWN",
                                         "LINESPECIALINFO_UNAVAIL"};
static_assert(LINESPECIALINFO_UNAVAIL == 1u << 4);

constexpr const char* kDisconnectModes[] = {
    "0",
    "LINEDISCONNECTMODE_NORMAL",
    "LINEDISCONNECTMODE_UNKNOWN",
    "LINEDISCONNECTMODE_REJECT",
    "LINEDISCONNECTMODE_PICKUP",
    "LINEDISCONNECTMODE_FORWARDED",
    "LINEDISCONNECTMODE_BUSY",
    "LINEDISCONNECTMODE_NOANSWER",
    "LINEDISCONNECTMODE_BADADDRESS",
    "LINEDISCONNECTMODE_UNREACHABLE",
    "LINEDISCONNECTMODE_CONGESTION",
    "LINEDISCONNECTMODE_INCOMPATIBLE",
    "LINEDISCONNECTMODE_UNAVAIL",
    "LINEDISCONNECTMODE_NODIALTONE",
    "LINEDISCONNECTMODE_NUMBERCHANGED",
    "LINEDISCONNECTMODE_OUTOFORDER",
    "LINEDISCONNECTMODE_TEMPFAILURE",
    "LINEDISCONNECTMODE_QOSUNAVAIL",
    "LINEDISCONNECTMODE_BLOCKED",
    "LINEDISCONNECTMODE_DONOTDISTURB",
    "LINEDISCONNECTMODE_CANCELLED",
};
static_assert(LINEDISCONNECTMODE_UNAVAIL == 1u << 11);

constexpr const char* kGatherTerminations[] = {"0",
                                               "LINEGATHERTERM_BUFFERFULL",
                                               "LINEGATHERTERM_TERMDIGIT",
                                               "LINEGATHERTERM_FIRSTTIMEOUT",
                                               "LINEGATHERTERM_INTERTIMEOUT",
                                               "LINEGATHERTERM_CANCEL"};

// Only two bits have names here. FlagNamesText renders 0x5 as "LINEGENERATETERM_DONE, Unknown
// flags '0x4'", because bit 2 would need entry 3, which is past the count of 3.
constexpr const char* kGenerateTerminations[] = {"0", "LINEGENERATETERM_DONE", "LINEGENERATETERM_CANCEL"};

// Bit 0x1 carries no media mode.
constexpr const char* kMediaModes[] = {
    "0",
    nullptr,
    "LINEMEDIAMODE_UNKNOWN",
    "LINEMEDIAMODE_INTERACTIVEVOICE",
    "LINEMEDIAMODE_AUTOMATEDVOICE",
    "LINEMEDIAMODE_DATAMODEM",
    "LINEMEDIAMODE_G3FAX",
    "LINEMEDIAMODE_TDD",
    "LINEMEDIAMODE_G4FAX",
    "LINEMEDIAMODE_DIGITALDATA",
    "LINEMEDIAMODE_TELETEX",
    "LINEMEDIAMODE_VIDEOTEX",
    "LINEMEDIAMODE_TELEX",
    "LINEMEDIAMODE_MIXED",
    "LINEMEDIAMODE_ADSI",
    "LINEMEDIAMODE_VOICEVIEW",
    "LINEMEDIAMODE_VIDEO",
};
// Pins the shift that the null entry causes: DATAMODEM is entry 5 and so bit 4. A set bit 0 finds
// the null entry and ends up in the Unknown flags part.
static_assert(LINEMEDIAMODE_DATAMODEM == 1u << 4);

constexpr const char* kDeviceStates[] = {
    "0",
    "LINEDEVSTATE_OTHER",
    "LINEDEVSTATE_RINGING",
    "LINEDEVSTATE_CONNECTED",
    "LINEDEVSTATE_DISCONNECTED",
    "LINEDEVSTATE_MSGWAITON",
    "LINEDEVSTATE_MSGWAITOFF",
    "LINEDEVSTATE_INSERVICE",
    "LINEDEVSTATE_OUTOFSERVICE",
    "LINEDEVSTATE_MAINTENANCE",
    "LINEDEVSTATE_OPEN",
    "LINEDEVSTATE_CLOSE",
    "LINEDEVSTATE_NUMCALLS",
    "LINEDEVSTATE_NUMCOMPLETIONS",
    "LINEDEVSTATE_TERMINALS",
    "LINEDEVSTATE_ROAMMODE",
    "LINEDEVSTATE_BATTERY",
    "LINEDEVSTATE_SIGNAL",
    "LINEDEVSTATE_DEVSPECIFIC",
    "LINEDEVSTATE_REINIT",
    "LINEDEVSTATE_LOCK",
    "LINEDEVSTATE_CAPSCHANGE",
    "LINEDEVSTATE_CONFIGCHANGE",
    "LINEDEVSTATE_TRANSLATECHANGE",
    "LINEDEVSTATE_COMPLCANCEL",
    "LINEDEVSTATE_REMOVED",
};
// These are positions within kDeviceStates: bit 1 is entry 2 (RINGING) and bit 18 is entry 19
// (REINIT). deviceStateText tests them to decide which parameters it adds.
constexpr DWORD kDevStateRinging = 1u << 1;
constexpr DWORD kDevStateReinit = 1u << 18;

constexpr const char* kDigitModes[] = {"0", "LINEDIGITMODE_PULSE", "LINEDIGITMODE_DTMF",
                                       "LINEDIGITMODE_DTMFEND"};

constexpr const char* kRequestModes[] = {"0", "LINEREQUESTMODE_MAKECALL", "LINEREQUESTMODE_MEDIACALL",
                                         "LINEREQUESTMODE_DROP"};
// This is bit 2, entry 3 of kRequestModes. requestText adds the requester's details only when it
// is set.
constexpr DWORD kRequestModeDrop = 1u << 2;

template <std::size_t N>
std::string names(std::uint64_t value, const char* const (&table)[N]) {
  // The count comes from the array type, so each table's size reaches FlagNamesText without being
  // written by hand.
  return FlagNamesText(value, table, static_cast<unsigned>(N));
}

// printf-style formatting into the 1024-byte buffer the texts are made in.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, pattern);
  // vsnprintf writes at most 1023 characters and ends the buffer with a zero, so a longer text is
  // cut rather than overrunning the buffer.
  std::vsnprintf(buffer, sizeof(buffer), pattern, args);
  va_end(args);
  return buffer;
}

// Converts a parameter to the unsigned long that the %lx and %lu conversions read, so the variadic
// arguments match the pattern.
unsigned long ul(DWORD_PTR value) {
  return static_cast<unsigned long>(value);
}

std::string callStateText(const LINEMESSAGE& m) {
  std::string text;
  // When dwParam3 is 0, neither a privilege part nor its "; " separator appears.
  if (m.dwParam3 != 0) {
    text = names(m.dwParam3, kCallPrivileges) + "; ";
  }
  text += FlagNamesText(m.dwParam1, records::kLineCallStateNames, records::kLineCallStateNameCount);
  // The switch compares the whole dwParam1, so a dwParam2 detail is added only when dwParam1
  // equals exactly one of these states. For example, DISCONNECTED with dwParam2 0x20 and dwParam3
  // 0x4 gives "LINECALLPRIVILEGE_OWNER; LINECALLSTATE_DISCONNECTED: LINEDISCONNECTMODE_BUSY".
  switch (m.dwParam1) {
    case LINECALLSTATE_BUSY:
      text += ": " + names(m.dwParam2, kBusyModes);
      break;
    case LINECALLSTATE_DIALTONE:
      text += ": " + names(m.dwParam2, kDialToneModes);
      break;
    case LINECALLSTATE_SPECIALINFO:
      text += ": " + names(m.dwParam2, kSpecialInfos);
      break;
    case LINECALLSTATE_DISCONNECTED:
      text += ": " + names(m.dwParam2, kDisconnectModes);
      break;
    case LINECALLSTATE_CONFERENCED:
      // Here dwParam2 is printed as a handle instead of being decoded as flags.
      text += format(": Parent conference call handle: 0x%lx", ul(m.dwParam2));
      break;
    default:
      break;
  }
  return text;
}

std::string deviceStateText(const LINEMESSAGE& m) {
  std::string text = names(m.dwParam1, kDeviceStates);
  // Ring mode and count are read from dwParam2 and dwParam3 whenever the ringing bit is set,
  // whatever other bits are set alongside it.
  if ((m.dwParam1 & kDevStateRinging) != 0) {
    text += format("; Ring Mode: 0x%lx, Ring Count: %lu", ul(m.dwParam2), ul(m.dwParam3));
  }
  if ((m.dwParam1 & kDevStateReinit) != 0 && m.dwParam2 != 0) {
    // LINE_CREATE carries the new device ID in dwParam3. LINE_LINEDEVSTATE carries device-state
    // flags there, decoded with the same table. Any other message ID is named and its dwParam3
    // printed in hex.
    if (m.dwParam2 == LINE_CREATE) {
      text += format("; ReInit reason: LINE_CREATE, New Line Device ID '0x%lx'", ul(m.dwParam3));
    } else if (m.dwParam2 == LINE_LINEDEVSTATE) {
      text += "; ReInit reason: LINE_LINEDEVSTATE, " + names(m.dwParam3, kDeviceStates);
    } else {
      text += format("; ReInit reason: %s, dwParam3: 0x%lx",
                     telephony::MessageName(static_cast<DWORD>(m.dwParam2)).c_str(), ul(m.dwParam3));
    }
  }
  return text;
}

std::string requestText(const LINEMESSAGE& m) {
  std::string text = names(m.dwParam1, kRequestModes);
  if ((m.dwParam1 & kRequestModeDrop) != 0) {
    // There are no windows here to read a title from; the handle identifies
    // the requester.
    text += format("; hWnd: 0x%lx, Title: '', Request ID: 0x%lx", ul(m.dwParam2), ul(m.dwParam3));
  }
  return text;
}

std::string parametersText(const LINEMESSAGE& m) {
  // Each case reads only the parameters its message uses, and decodes flag parameters with the
  // table made for that message.
  switch (m.dwMessageID) {
    case LINE_ADDRESSSTATE:
      return format("Address ID: 0x%lx, Address State: ", ul(m.dwParam1)) + names(m.dwParam2, kAddressStates);
    case LINE_CALLINFO:
      return names(m.dwParam1, kCallInfoStates);
    case LINE_CALLSTATE:
      return callStateText(m);
    case LINE_GATHERDIGITS:
      return names(m.dwParam1, kGatherTerminations);
    case LINE_GENERATE:
      return names(m.dwParam1, kGenerateTerminations);
    case LINE_MONITORMEDIA:
      return names(m.dwParam1, kMediaModes);
    case LINE_LINEDEVSTATE:
      return deviceStateText(m);
    case LINE_MONITORDIGITS:
      // The digit mode comes from dwParam2. The received digit is the low byte of dwParam1,
      // printed as a character.
      return names(m.dwParam2, kDigitModes) +
             format(", Received: '%c'", static_cast<char>(m.dwParam1 & 0xFF));
    case LINE_MONITORTONE:
      return format("AppSpecific tone '%lu'", ul(m.dwParam1));
    case LINE_REPLY:
      // A dwParam2 of 0 means success. Any other value is treated as a line error code and
      // rendered by LineErrorText after the request ID.
      if (m.dwParam2 == 0) {
        return format("Request ID: 0x%lx; Successful reply!", ul(m.dwParam1));
      }
      return format("Request ID: 0x%lx; UnSuccessful reply; %s", ul(m.dwParam1),
                    LineErrorText(static_cast<LONG>(m.dwParam2)).c_str());
    case LINE_REQUEST:
      return requestText(m);
    case LINE_CREATE:
      return format("New Line Device ID '0x%lx'", ul(m.dwParam1));
    case PHONE_CREATE:
      return format("New Phone Device ID '0x%lx'", ul(m.dwParam1));
    // These messages have no parameter text, so LineMessageText returns only the name followed by
    // "; ".
    case LINE_CLOSE:
    case LINE_DEVSPECIFIC:
    case LINE_DEVSPECIFICFEATURE:
      return {};
    default:
      // Any other message below kDescribedMessages shows its three raw parameters.
      return format("dwParam1: 0x%lx , dwParam2: 0x%lx , dwParam3: 0x%lx", ul(m.dwParam1), ul(m.dwParam2),
                    ul(m.dwParam3));
  }
}

}  // namespace

std::string LineErrorText(LONG code) {
  // The signed code is taken as its 32-bit pattern, so negative LONG error codes compare against
  // the unsigned range bounds.
  auto value = static_cast<std::uint32_t>(code);
  // Zero and the bare 0x80000000 pattern give only the prefix, with no name.
  if (value == 0 || value == 0x80000000u) {
    return "Error: ";
  }
  if (value >= kFirstLineError && value <= kLastLineError) {
    // The two unassigned values of the range have no constant name.
    std::string name = telephony::ErrorName(code);
    // The prefix test decides: a name that does not start with LINEERR_ is replaced by the fixed
    // warning text.
    return "Error: " + (name.starts_with("LINEERR_") ? name : "LINEERR Unused constant, ERROR!!");
  }
  // Nonzero codes outside the range reach this line. For example, 0x1 gives "Unknown LINEERR_
  // code: 0x1".
  return format("Unknown LINEERR_ code: 0x%lx", static_cast<unsigned long>(value));
}

std::string LineMessageText(const LINEMESSAGE& message) {
  // Unknown IDs print every field in hex and never reach MessageName or parametersText.
  if (message.dwMessageID >= kDescribedMessages) {
    return format(
        "Unknown dwMsg: '0x%lx', dwDevice: '0x%lx', dwCallbackInstance: '0x%lx', dwParam1: '0x%lx', "
        "dwParam2: '0x%lx', dwParam3: '0x%lx'",
        ul(message.dwMessageID), ul(message.hDevice), ul(message.dwCallbackInstance), ul(message.dwParam1),
        ul(message.dwParam2), ul(message.dwParam3));
  }
  // The "; " separator is added even when the parameter text is empty.
  return telephony::MessageName(message.dwMessageID) + "; " + parametersText(message);
}

std::string FlagNamesText(std::uint64_t value, const char* const* names, unsigned count) {
  // Zero has no bits to name, so it takes entry 0. The result is an empty text when the table is
  // empty or entry 0 is null.
  if (value == 0) {
    return count > 0 && names[0] != nullptr ? names[0] : "";
  }
  std::string text;
  std::uint64_t unnamed = 0;
  // All 64 bits are tested from the lowest, so names appear in ascending bit order. Bits past the
  // table's end count as unnamed.
  for (unsigned bit = 0; bit < 64; ++bit) {
    std::uint64_t mask = std::uint64_t{1} << bit;
    if ((value & mask) == 0) {
      continue;
    }
    // Entry bit + 1 names this bit. The bound check keeps the index inside the table's count
    // entries.
    const char* name = bit + 1 < count ? names[bit + 1] : nullptr;
    if (name == nullptr || *name == '\0') {
      unnamed |= mask;
      continue;
    }
    if (!text.empty()) {
      text += ", ";
    }
    text += name;
  }
  // Unnamed bits are collected into one mask and reported once, after all named ones.
  if (unnamed != 0) {
    if (!text.empty()) {
      text += ", ";
    }
    text += format("Unknown flags '0x%lx'", static_cast<unsigned long>(unnamed));
  }
  return text;
}

#pragma once

// Names of the telephony call states, shared by the call-state member of the
// messages and the trace texts of telephony messages.
namespace records {

// Entry 0 names the value 0; entry i names the state bit 2^(i-1), from
// LINECALLSTATE_IDLE (0x1) to LINECALLSTATE_UNKNOWN (0x8000).
inline constexpr const char* kLineCallStateNames[] = {
    "0",
    "LINECALLSTATE_IDLE",
    "LINECALLSTATE_OFFERING",
    "LINECALLSTATE_ACCEPTED",
    "LINECALLSTATE_DIALTONE",
    "LINECALLSTATE_DIALING",
    "LINECALLSTATE_RINGBACK",
    "LINECALLSTATE_BUSY",
    "LINECALLSTATE_SPECIALINFO",
    "LINECALLSTATE_CONNECTED",
    "LINECALLSTATE_PROCEEDING",
    "LINECALLSTATE_ONHOLD",
    "LINECALLSTATE_CONFERENCED",
    "LINECALLSTATE_ONHOLDPENDCONF",
    "LINECALLSTATE_ONHOLDPENDTRANSFER",
    "LINECALLSTATE_DISCONNECTED",
    "LINECALLSTATE_UNKNOWN",
};

inline constexpr unsigned kLineCallStateNameCount =
    sizeof(kLineCallStateNames) / sizeof(kLineCallStateNames[0]);

}  // namespace records

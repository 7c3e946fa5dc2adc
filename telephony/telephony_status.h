#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// What the telephony host of this application is doing: which mode serves
// it, the providers and their lines, and how many applications are
// attached. An extension of ours, for tools; not a function of the
// application interface.
namespace telephony {

struct TelephonyStatus {
  struct Provider {
    DWORD permanentId = 0;
    std::string fileName;
    bool loaded = false;  // false: it failed to load or initialise
    DWORD lineBase = 0;
    DWORD lines = 0;
  };
  struct Line {
    DWORD deviceId = 0;
    DWORD permanentProviderId = 0;
    DWORD opens = 0;  // application lines open on it
  };
  std::string mode;  // "embedded" or "server"
  std::vector<Provider> providers;
  std::vector<Line> lines;
  DWORD applications = 0;
};

// Fills `*status` from the host that serves this process's applications:
// LINEERR_UNINITIALIZED when no application is initialised, else 0 or the
// error of asking the daemon.
LONG GetTelephonyStatus(TelephonyStatus* status);

// Why the last attempt to use telephonyd failed (refused, not running,
// gone), in words for the user; empty when the last one succeeded.
std::string LastServerProblem();

}  // namespace telephony

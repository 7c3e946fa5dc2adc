#pragma once

#include <string>
#include <vector>

#include "integration/fault_road.h"
#include "integration/ledger_client.h"

namespace testsupport {

// Faults of the field, each injected into a running FaultRoad.
enum class RoadFault {
  kPhoneCutMidMessage,  // the phone's link ends in the middle of a message, during a call
  kTelephonydKilled,    // the telephony host is killed during a call and started again
  kServiceKilled,       // brackwen is killed during a call and started again
  kDescriptorFlood,     // idle connections past brackwen's descriptor limit, then gone
  kStalledReader,       // a client stops reading while call states pile up
  kRequestBurst,        // fifty call actions in one write
};

std::vector<RoadFault> AllRoadFaults();
const char* FaultName(RoadFault fault);

// Injects `fault` with `ledger` as the client that keeps its pace, and
// waits until the road should carry calls again (processes up, the line
// back at the phone, `ledger` connected). Calls of the fault may be left to
// the ledger's EndOpenCalls. False with why in *problem.
bool InjectFault(RoadFault fault, FaultRoad& road, LedgerClient& ledger, std::string* problem);

}  // namespace testsupport

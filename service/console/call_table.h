#pragma once

#include <ostream>

#include "service/tapi/tapi_call.h"

// The console's table of one call ("show calls"): a header, a rule and one
// "label | value" row per field of the call's state, then an empty line.
void PrintCallTable(std::ostream& out, const CTapiCall& call);

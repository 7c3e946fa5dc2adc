#pragma once

#include <string>

#include "telephony/tapi_contract.h"

// What a telephony result means, in words for the people who read a tool's
// output ("the provider is already installed"). The code itself belongs in
// the trace (tapi_names.h gives its name).
namespace telephony {

// A short lower-case phrase without a final full stop; results without a
// phrase of their own read "the telephony request failed".
std::string ErrorText(LONG result);

}  // namespace telephony

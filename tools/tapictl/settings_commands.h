#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// The commands that change the machine's telephony settings and need no
// open line: "providers ..." and "location ...". Each returns the process
// exit code (0 success) and prints its result.
namespace tapictl {

// A decimal number of at most 9 digits (device, call, identifier, seconds).
bool ParseNumber(const std::string& text, DWORD* value);

int ProvidersCommand(const std::vector<std::string>& args);
int LocationCommand(const std::vector<std::string>& args);

}  // namespace tapictl

#pragma once

#include <string>

#include "telephony/tapi_contract.h"

// tapictl's output: one line at a time, flushed at once, from any thread
// (the event thread prints while the command thread does).
namespace tapictl {

void PrintLine(const std::string& line);
void PrintError(const std::string& line);  // to standard error

// "error WHAT: REASON" with the reason in words; the result code goes to the
// trace.
std::string FailureLine(const std::string& what, LONG result);

}  // namespace tapictl

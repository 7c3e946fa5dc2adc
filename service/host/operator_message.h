#pragma once

#include <string>

// What the host's command line tells the operator when an action fails: one
// line "brackwen: TEXT" on standard error (the trace has the details and
// error numbers). Any thread.
void TellOperator(const std::string& text);

// Why the service cannot be installed, started or stopped on a machine
// without systemd, and how to run it there instead.
std::string NoServiceManagerAdvice();

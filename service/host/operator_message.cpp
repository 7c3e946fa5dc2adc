/*
 * Writes operator messages to standard error with a fixed program prefix, and std::endl flushes
 * each line at once; the advice is a constant string.
 */
#include "service/host/operator_message.h"

#include <iostream>

void TellOperator(const std::string& text) { std::cerr << "brackwen: " << text << std::endl; }

std::string NoServiceManagerAdvice() {
  return "systemd is not running here (no service manager answers on the system bus), so the service cannot be "
         "installed, started or stopped as a unit. Run it in the foreground instead: \"brackwen --foreground\" "
         "under another supervisor (it logs to standard error and stops on SIGTERM), or \"brackwen /application\" "
         "for the operator's console.";
}

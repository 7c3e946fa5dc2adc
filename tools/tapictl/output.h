#pragma once

#include <string>

// tapictl's output: one line at a time, flushed at once, from any thread
// (the event thread prints while the command thread does).
namespace tapictl {

void PrintLine(const std::string& line);
void PrintError(const std::string& line);  // to standard error

}  // namespace tapictl

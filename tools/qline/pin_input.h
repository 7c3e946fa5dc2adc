#pragma once

#include <optional>
#include <string>

// Reads a line's PIN for qline without it ever appearing on a command line
// (where the process list shows it): from the environment variable
// QLINE_PIN when it is set, else one line of standard input. On a terminal
// the user is prompted on standard error and the typing is not echoed.

// Longest PIN taken; a longer input is refused rather than cut.
inline constexpr size_t kMaxPinLength = 254;

struct PinInput {
  std::optional<std::string> pin;  // the PIN; nullopt when there is none
  std::string problem;             // why there is none, for the user
};

PinInput ReadPin();

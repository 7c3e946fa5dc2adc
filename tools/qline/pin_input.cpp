#include "tools/qline/pin_input.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// The terminal settings to restore when the user interrupts the prompt.
termios g_savedTerminal;

void RestoreTerminalAndDie(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// One line of standard input without its line end; nullopt at end of input
// before any character. Reads at most one character past the bound, so a
// longer input is recognised without being held.
std::optional<std::string> ReadLine(bool* tooLong) {
  std::string line;
  int c = 0;
  bool any = false;
  while ((c = std::getchar()) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() > kMaxPinLength) {
      *tooLong = true;
      continue;  // drain the rest of the line
    }
    line.push_back(static_cast<char>(c));
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxPinLength) *tooLong = true;
  return line;
}

std::optional<std::string> ReadLineWithoutEcho(bool* tooLong) {
  if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return ReadLine(tooLong);
  termios quiet = g_savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  auto previousInt = std::signal(SIGINT, RestoreTerminalAndDie);
  auto previousTerm = std::signal(SIGTERM, RestoreTerminalAndDie);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::optional<std::string> line = ReadLine(tooLong);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  std::cerr << "\n";
  return line;
}

}  // namespace

PinInput ReadPin() {
  PinInput result;
  bool tooLong = false;
  std::optional<std::string> pin;
  if (const char* fromEnvironment = std::getenv("QLINE_PIN")) {
    pin = fromEnvironment;
    tooLong = pin->size() > kMaxPinLength;
  } else if (isatty(STDIN_FILENO)) {
    std::cerr << "PIN: " << std::flush;
    pin = ReadLineWithoutEcho(&tooLong);
  } else {
    pin = ReadLine(&tooLong);
  }
  if (!pin) {
    result.problem = "no PIN on standard input (or set QLINE_PIN)";
  } else if (tooLong) {
    result.problem = "the PIN is longer than " + std::to_string(kMaxPinLength) + " characters";
  } else if (pin->empty()) {
    result.problem = "empty PIN (use --clear to remove a line's PIN)";
  } else {
    result.pin = std::move(pin);
  }
  return result;
}

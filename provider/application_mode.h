#pragma once

#include <array>
#include <cstddef>
#include <string>

// Application mode: a configured program is started with the dialled number.
// The three texts travel as one fixed block, because in "run as user" mode
// the telephony runtime copies the block into the user's application
// process, where TUISPI_providerGenericDialog starts the program.

inline constexpr std::size_t kAppRequestPathSize = 1024;
inline constexpr std::size_t kAppRequestParamsSize = 1024;
inline constexpr std::size_t kAppRequestNumberSize = 255;
inline constexpr std::size_t kAppRequestSize =
    kAppRequestPathSize + kAppRequestParamsSize + kAppRequestNumberSize;

struct ApplicationRequest {
  std::string path;    // AppPath
  std::string params;  // AppParams, "#" stands for the number
  std::string number;  // the prepared number
};

using ApplicationRequestBlock = std::array<char, kAppRequestSize>;

// Each text NUL-terminated in its area, cut to fit.
ApplicationRequestBlock PackApplicationRequest(const ApplicationRequest& request);

// The texts of a block of at least kAppRequestSize bytes; false for a
// shorter or missing block. A text without its NUL ends at its area's end.
bool UnpackApplicationRequest(const void* block, std::size_t size, ApplicationRequest* request);

// Quote, path, quote, then the parameters with every "#" replaced by the
// number (no separator after the quote: the parameters bring their own).
std::string BuildApplicationCommandLine(const ApplicationRequest& request);

// Starts the program of `request` as a process of its own, directly, never
// through a shell, so ";", "(" and ")" in the number reach it unchanged.
// True when it started; both outcomes are traced.
bool StartApplication(const ApplicationRequest& request);

// The user's-process side of "run as user": starts the program of a block.
bool ExecuteApplicationInUserEnviroment(const void* block, std::size_t size);

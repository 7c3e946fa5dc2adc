#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_application.h"

// What an application can learn about the lines of the telephony runtime
// without opening them, and the state of an open line.
namespace desktop {

struct LineDescription {
  DWORD device = 0;
  DWORD apiVersion = 0;  // negotiated; 0 when the line did not answer
  std::string name;      // the line's name, empty when it gave none
  std::string provider;  // the provider's description
};

// Every line device of `app` (`count` from lineInitializeEx), in device order.
std::vector<LineDescription> ReadLines(HLINEAPP app, DWORD count);

// Whether the open `line` is in service and its phone connected; when not,
// *problem says why in words.
bool LineInService(HLINE line, std::string* problem);

// What the open `line`'s provider says is wrong with it in the device
// status's device-specific part (the service or phone out of reach, the last
// dial failed), also while the line counts as in service; empty when it
// says nothing or the status cannot be read.
std::string LineProblem(HLINE line);

// The caller's number and name of `call`; empty when the line gave none.
void ReadCaller(HCALL call, std::string* number, std::string* name);

// The negotiated version the suite's applications ask for.
inline constexpr DWORD kDesktopApiVersion = 0x00020000;

}  // namespace desktop

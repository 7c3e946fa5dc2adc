#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// What the choice of the line for an outgoing call needs to know of one
// open line, in the layer's line order.
struct OutgoingLineCandidate {
  DWORD deviceId = 0;
  std::string name;
  std::string smartRoutingNumbers;  // the line's ","-separated prefixes
};

// The prefix of the Android line provider's line names; such a line is the
// fallback when no other rule chooses a line.
inline constexpr const char* kQuorvantaLinePrefix = "Zentavrix Quorvanta - ";

// Chooses the line for dialling `number` among `lines`: a "#NN" line
// selector (removed from `number` whether or not a line matched), then the
// longest matching smart-routing prefix, then `defaultLine`, then the first
// Android provider line, then the first line. `defaultLine` is asked only
// when neither selector nor routing chose. Returns the index into `lines`,
// or nullopt when there are none. Pure apart from the trace.
std::optional<std::size_t> ChooseOutgoingLine(const std::vector<OutgoingLineCandidate>& lines,
                                              std::string& number,
                                              const std::function<std::optional<std::size_t>()>& defaultLine);

// The index of the first line whose name contains `defaultName` (an empty
// name is contained in every name), or nullopt.
std::optional<std::size_t> FindDefaultLine(const std::vector<OutgoingLineCandidate>& lines,
                                           const std::string& defaultName);

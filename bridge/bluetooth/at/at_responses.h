#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readers of the gateway's result lines. Each takes a whole line and gives
// nothing when the line is not of its kind or is malformed.
namespace at {

// The fields after "PREFIX:" split at top-level commas, quotes removed from
// quoted fields; nothing when `line` does not start with `prefix` + ":".
std::optional<std::vector<std::string>> Fields(std::string_view line, std::string_view prefix);

// "+BRSF: 871" -> 871.
std::optional<uint32_t> ReadBrsf(std::string_view line);

// "+BCS: 2", "+VGS: 9", "+VGS=9" (some gateways write '=') -> the number,
// when it lies within 0 to `max`.
std::optional<int> ReadNumber(std::string_view line, std::string_view prefix, int max);

// '+CIND: ("service",(0,1)),("call",(0,1))' -> {"service", "call"}.
std::optional<std::vector<std::string>> ReadIndicatorNames(std::string_view line);

// "+CIND: 1,0,0" -> {1, 0, 0}.
std::optional<std::vector<int>> ReadIndicatorValues(std::string_view line);

struct IndicatorEvent {
  int index = 0;  // 1-based, in the order of the indicator names
  int value = 0;
};
// "+CIEV: 2,1".
std::optional<IndicatorEvent> ReadIndicatorEvent(std::string_view line);

struct CallerId {
  std::string number;
  std::string name;  // empty when the phone sends none
};
// '+CLIP: "+49301234",145,,,"Anna"'.
std::optional<CallerId> ReadCallerId(std::string_view line);

// '+COPS: 0,0,"Operator"' -> "Operator".
std::optional<std::string> ReadOperator(std::string_view line);

}  // namespace at

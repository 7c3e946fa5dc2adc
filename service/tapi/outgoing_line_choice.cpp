/*
 * Chooses the index of the line that carries an outgoing call, trying its rules in a fixed order
 * and stripping any selector from the caller's number. It also finds the configured default line
 * by name.
 */
#include "service/tapi/outgoing_line_choice.h"

#include <cstdlib>

#include "common/trace_log.h"

namespace {

// Cuts the blanks around one routing piece. An all-blank piece gives "", which never matches,
// because it is not longer than the starting length of 0.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::size_t> ChooseOutgoingLine(
    const std::vector<OutgoingLineCandidate>& lines, std::string& number,
    const std::function<std::optional<std::size_t>()>& defaultLine) {
  std::optional<std::size_t> chosen;
  // At least three characters are needed, so "#07" is a selector while "#7" stays in the number.
  if (number.size() > 2 && number[0] == '#') {
    // Read like atoi: "#7x" selects line 7.
    const long selector = std::strtol(number.substr(1, 2).c_str(), nullptr, 10);
    // There is no break, so when several lines share the selector's id, the last one wins.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (static_cast<long>(lines[i].deviceId) == selector) {
        TraceStream(INFO) << "Address identifier found: " << selector << std::endl;
        chosen = i;
      }
    }
    // The selector is cut even when no line matched, so routing sees the rest: "#0749301" leaves
    // "49301".
    number.erase(0, 3);
  }

  std::size_t longest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& pieces = lines[i].smartRoutingNumbers;
    std::size_t from = 0;
    // The "<=" also visits the piece after the last comma. Setting from to size + 1 ends the loop.
    while (from <= pieces.size()) {
      std::size_t comma = pieces.find(',', from);
      if (comma == std::string::npos) comma = pieces.size();
      const std::string piece = Trimmed(pieces.substr(from, comma - from));
      // Only a strictly longer match replaces the choice, so routing overrides the selector, and
      // among equal-length pieces the earliest line keeps it.
      if (piece.size() > longest && number.starts_with(piece)) {
        TraceStream(INFO) << "Smart Routing matched: " << number << " --> " << piece << std::endl;
        longest = piece.size();
        chosen = i;
      }
      from = comma + 1;
    }
  }

  if (!chosen) chosen = defaultLine();
  if (!chosen) {
    TraceStream(INFO) << "No address selected, searching for Quorvanta Address" << std::endl;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].name.starts_with(kQuorvantaLinePrefix)) {
        TraceStream(INFO) << "Quorvanta address found: " << lines[i].name << std::endl;
        chosen = i;
        break;
      }
    }
  }
  if (!chosen) {
    TraceStream(INFO) << "No address selected, selecting first available address" << std::endl;
    if (lines.empty()) {
      TraceStream(ERROR) << "No TAPI Address found" << std::endl;
      return std::nullopt;
    }
    chosen = 0;
  }
  return chosen;
}

std::optional<std::size_t> FindDefaultLine(const std::vector<OutgoingLineCandidate>& lines,
                                           const std::string& defaultName) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].name.find(defaultName) != std::string::npos) {
      TraceStream(INFO) << "Default address selected: " << lines[i].name << std::endl;
      return i;
    }
  }
  TraceStream(WARNING) << "Default address not set or not found!" << std::endl;
  return std::nullopt;
}

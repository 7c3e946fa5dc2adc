/*
 * Parses the gateway's result lines. Fields does the shared splitting, and each reader then checks
 * the field count and converts with ToInt; ReadIndicatorNames alone scans the quoted texts
 * directly. Any mismatch gives nullopt rather than a partial value.
 */
#include "bridge/bluetooth/at/at_responses.h"

#include <charconv>

namespace at {
namespace {

// Spaces are trimmed first, and the whole remainder must be one decimal int. An optional '-' is
// allowed, "+5", "5a", an empty text and out-of-range values give nullopt.
std::optional<int> ToInt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// At least one byte must follow the prefix, and it must be ':'. "+X:" therefore yields one empty
// field. Quotes are dropped, and commas inside quotes or parentheses stay in the field. Leading
// spaces outside quotes are skipped. Example: '+CLIP: "+49301234",145,,,"Anna"' gives
// {"+49301234","145","","","Anna"}.
std::optional<std::vector<std::string>> Fields(std::string_view line, std::string_view prefix) {
  if (line.size() <= prefix.size() || line.substr(0, prefix.size()) != prefix || line[prefix.size()] != ':') {
    return std::nullopt;
  }
  std::vector<std::string> fields(1);
  bool quoted = false;
  int depth = 0;
  for (char c : line.substr(prefix.size() + 1)) {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      fields.back().push_back(c);
    } else if (c == ',' && depth == 0) {
      fields.emplace_back();
    } else {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c != ' ' || !fields.back().empty()) fields.back().push_back(c);
    }
  }
  return fields;
}

std::optional<uint32_t> ReadBrsf(std::string_view line) {
  const auto fields = Fields(line, "+BRSF");
  if (!fields || fields->size() != 1) return std::nullopt;
  const auto value = ToInt((*fields)[0]);
  if (!value || *value < 0) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<int> ReadNumber(std::string_view line, std::string_view prefix, int max) {
  // A line no longer than the prefix is rejected here, before the lookup of the byte after the
  // prefix.
  if (line.substr(0, prefix.size()) != prefix || line.size() == prefix.size()) return std::nullopt;
  // The '=' form is rewritten as "+VGS:9" and read once more. The rewritten line has ':' in that
  // place, so the recursion stops after one step.
  if (line[prefix.size()] == '=') {
    std::string colon(prefix);
    colon += ':';
    colon += line.substr(prefix.size() + 1);
    return ReadNumber(colon, prefix, max);
  }
  const auto fields = Fields(line, prefix);
  if (!fields || fields->size() != 1) return std::nullopt;
  const auto value = ToInt((*fields)[0]);
  if (!value || *value < 0 || *value > max) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<std::vector<std::string>> ReadIndicatorNames(std::string_view line) {
  // Skips Fields and takes every quoted text in order; range text outside quotes is ignored. An
  // unmatched quote rejects the whole line.
  if (line.substr(0, 6) != "+CIND:" || line.find('(') == std::string_view::npos) return std::nullopt;
  // Every indicator is ("name",(range)); the names are the quoted texts.
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = line.find('"', at)) != std::string_view::npos) {
    const size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    names.emplace_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// Any field that is not an integer rejects the line, so the names form '+CIND: ("service",...)' is
// never read as values.
std::optional<std::vector<int>> ReadIndicatorValues(std::string_view line) {
  const auto fields = Fields(line, "+CIND");
  if (!fields) return std::nullopt;
  std::vector<int> values;
  for (const std::string& field : *fields) {
    const auto value = ToInt(field);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// Fields after the second are ignored. The index must be at least 1, while the value may be any
// int.
std::optional<IndicatorEvent> ReadIndicatorEvent(std::string_view line) {
  const auto fields = Fields(line, "+CIEV");
  if (!fields || fields->size() < 2) return std::nullopt;
  const auto index = ToInt((*fields)[0]);
  const auto value = ToInt((*fields)[1]);
  if (!index || !value || *index < 1) return std::nullopt;
  return IndicatorEvent{*index, *value};
}

// The number is the first field and the name the fifth, when there are that many fields.
std::optional<CallerId> ReadCallerId(std::string_view line) {
  const auto fields = Fields(line, "+CLIP");
  if (!fields || fields->empty()) return std::nullopt;
  CallerId id{(*fields)[0], fields->size() > 4 ? (*fields)[4] : std::string()};
  return id;
}

// Needs the third field: "+COPS: 0" gives nothing.
std::optional<std::string> ReadOperator(std::string_view line) {
  const auto fields = Fields(line, "+COPS");
  if (!fields || fields->size() < 3) return std::nullopt;
  return (*fields)[2];
}

}  // namespace at

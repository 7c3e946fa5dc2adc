#include "platform/command_line.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Quotes one later argument when it is empty or holds blanks or quotes.
void AppendQuoted(std::string& out, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    out += argument;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size()) return arguments;

  std::string program;
  if (line[pos] == '"') {
    ++pos;
    while (pos < line.size() && line[pos] != '"') program += line[pos++];
    if (pos < line.size()) ++pos;  // the closing quote
  } else {
    while (pos < line.size() && !IsBlank(line[pos])) program += line[pos++];
  }
  arguments.push_back(std::move(program));

  std::string current;
  bool inArgument = false;
  bool inQuotes = false;
  while (pos < line.size()) {
    const char c = line[pos];
    if (IsBlank(c) && !inQuotes) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++pos;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      std::size_t count = 0;
      while (pos < line.size() && line[pos] == '\\') {
        ++count;
        ++pos;
      }
      if (pos < line.size() && line[pos] == '"') {
        current.append(count / 2, '\\');
        if (count % 2 == 1) {
          current += '"';
          ++pos;
        }
        // An even count leaves the quote to the branch below.
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (inQuotes && pos + 1 < line.size() && line[pos + 1] == '"') {
        current += '"';
        pos += 2;
        continue;
      }
      inQuotes = !inQuotes;
      ++pos;
      continue;
    }
    current += c;
    ++pos;
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ' ';
    if (i == 0) {
      // The program name knows no escapes: quote it whole when needed.
      const bool quote = arguments[0].empty() || arguments[0].find_first_of(" \t") != std::string::npos;
      out += quote ? '"' + arguments[0] + '"' : arguments[0];
    } else {
      AppendQuoted(out, arguments[i]);
    }
  }
  return out;
}

}  // namespace platform

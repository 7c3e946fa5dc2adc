/*
 * Keeps the console's command syntaxes in two fixed tables and prints them. The help page lists
 * only kHelpLines, while PrintUsage compares a command word with the first word of every syntax in
 * both tables and prints each match. A line added to kHelpLines therefore changes both the help
 * page and that command's usage.
 */
#include "service/console/help_page.h"

#include <string_view>

#include "service/console/console_text.h"

namespace {

struct HelpLine {
  const char* syntax;
  const char* description;
};

// Wide enough for the longest syntaxes, such as "set debuglevel [level] [on|off]" at 31
// characters, so the descriptions line up.
constexpr std::size_t kSyntaxWidth = 35;

constexpr HelpLine kHelpLines[] = {
    {"help", "show this help page"},
    {"shutdown", "disconnect clients and shut down"},
    {"show addresses", "show all open addresses"},
    {"show calls", "show all existing calls"},
    {"show debuglevel", "show debug configuration"},
    {"show defaultaddress", "show default address"},
    {"show standbydetection", "show standby detection status"},
    {"show location", "show current tapi-location settings"},
    {"show configfilename", "show current configuration filepath"},
    {"set debuglevel [on|off|default]", "set or clear all debug levels"},
    {"set debuglevel [level] [on|off]",
     "level: error, warning, info, debug, functionpath, registry, translator, tapi, xml"},
    {"set defaultaddress [addressid]", "set default address id"},
    {"set defaultaddressname [name]", "set default address name (substrings allowed)"},
    {"set standbydetection [on|off]", "enable or disable standby detection"},
    {"open address [addressID]", "open specific address"},
    {"close address [addressID]", "close specific address"},
    {"makecall [number]", "test makecall feature"},
    {"drop [CallID]", "drop call"},
    {"drop *", "drop all existing calls"},
    {"pickup [subscriber]", "direct pickup"},
    {"pickup *", "group pickup (no group-id)"},
    {"restart tapilayer", "restart tapi-layer"},
    {"trace [on|off]", "show the trace on this console or not"},
    {"clear", "clear debug screen"},
    {"save config", "save current config"},
};

// Forms the console accepts without showing them on the help page; they
// are named when one of their commands is mistyped.
constexpr const char* kUnlistedSyntaxes[] = {
    "show config", "load config", "restart tapi", "answer [CallID]", "hold [CallID]", "unhold [CallID]",
};

// The command word a syntax starts with.
std::string_view CommandOf(std::string_view syntax) { return syntax.substr(0, syntax.find(' ')); }

}  // namespace

// Each syntax is padded to kSyntaxWidth, and the description follows on the same line.
void PrintHelpPage(std::ostream& out) {
  out << kConsoleLineEnd;
  for (const HelpLine& line : kHelpLines) {
    PutPadded(out, line.syntax, kSyntaxWidth);
    out << line.description << kConsoleLineEnd;
  }
  out << kConsoleLineEnd;
}

void PrintUsage(std::ostream& out, std::string_view command) {
  for (const HelpLine& line : kHelpLines) {
    // For example, "drop" prints "usage: drop [CallID]" and then "usage: drop *", while a word
    // that starts no syntax prints nothing.
    if (CommandOf(line.syntax) == command) out << "usage: " << line.syntax << kConsoleLineEnd;
  }
  for (const char* syntax : kUnlistedSyntaxes) {
    // A syntax without a space is its own command word, because find gives npos and substr keeps
    // the whole text.
    if (CommandOf(syntax) == command) out << "usage: " << syntax << kConsoleLineEnd;
  }
}

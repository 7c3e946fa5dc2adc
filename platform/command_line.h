#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows-style command lines, split and built by the Windows rules, so a
// configured command line means here what it means there.
namespace platform {

// Splits a command line into arguments.
// The program name (first argument) ends at the next space or tab, or, when
// it starts with a double quote, at the next double quote (backslashes are
// kept as they are); text right after that closing quote begins the next
// argument, so "\"prog\"-x" gives "prog" and "-x".
// Later arguments are separated by spaces and tabs outside quotes. 2n
// backslashes before a double quote give n backslashes and the quote opens
// or closes a quoted part; 2n+1 give n backslashes and a literal quote;
// backslashes not before a quote are literal. Inside a quoted part, two
// double quotes give one literal quote and the part goes on. "" alone is an
// empty argument.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Joins arguments into a command line that SplitCommandLine turns back into
// the same arguments (quoting only where needed).
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform

#pragma once

#include <ostream>
#include <string_view>

// The console's "help" page: an empty line, one line per command (its
// syntax in a column of 35 characters, then what it does) and an empty line.
void PrintHelpPage(std::ostream& out);

// What a mistyped `command` accepts: "usage: " and each of its forms, one
// line each (the help page's forms first). Nothing for a word that is no
// command.
void PrintUsage(std::ostream& out, std::string_view command);

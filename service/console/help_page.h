#pragma once

#include <ostream>

// The console's "help" page: an empty line, one line per command (its
// syntax in a column of 35 characters, then what it does) and an empty line.
void PrintHelpPage(std::ostream& out);

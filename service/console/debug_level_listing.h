#pragma once

#include <optional>
#include <ostream>
#include <string>

// The trace levels as the console names and lists them.

// The level a console word names ("error", "warning", "info", "debug",
// "functionpath", "registry", "translator", "xml", "tapi"), if any.
std::optional<int> DebugLevelNamed(const std::string& word);

// "current debug configuration:" and one "label   1|0" line per level in
// the order of "show debuglevel", then an empty line.
void PrintCurrentDebugLevels(std::ostream& out);

// "new debug configuration:" and the same lines in the order used after a
// change (translator before xml), then an empty line.
void PrintNewDebugLevels(std::ostream& out);

/*
 * Maps console words to trace levels through one fixed table and prints each level's state.
 * PrintLevels walks a requested order and looks up each level's word in the table, so the two
 * listings differ only in heading and order.
 */
#include "service/console/debug_level_listing.h"

#include <initializer_list>

#include "common/trace_log.h"
#include "service/console/console_text.h"

namespace {

struct LevelName {
  const char* word;
  int level;
};

// DebugLevelNamed returns the first entry whose word matches exactly, so the words are
// case-sensitive: "Error" names no level.
constexpr LevelName kLevelNames[] = {
    {"error", ERROR},       {"warning", WARNING},       {"info", INFO},
    {"debug", DEBUG},       {"functionpath", FUNCTIONPATH}, {"registry", REGISTRY},
    {"translator", TRANSLATOR}, {"xml", XML},           {"tapi", TAPI},
};

constexpr std::size_t kLabelWidth = 15;

void PrintLevels(std::ostream& out, const char* heading, std::initializer_list<int> order) {
  out << heading << kConsoleLineEnd;
  for (int level : order) {
    for (const LevelName& name : kLevelNames) {
      if (name.level != level) continue;
      // For example, "xml:" is padded to 15 characters and followed by 1 or 0.
      PutPadded(out, std::string(name.word) + ":", kLabelWidth);
      out << (IsTraceLevelOn(level) ? 1 : 0) << kConsoleLineEnd;
    }
  }
  out << kConsoleLineEnd;
}

}  // namespace

std::optional<int> DebugLevelNamed(const std::string& word) {
  for (const LevelName& name : kLevelNames) {
    if (word == name.word) return name.level;
  }
  return std::nullopt;
}

void PrintCurrentDebugLevels(std::ostream& out) {
  PrintLevels(out, "current debug configuration:",
              {ERROR, WARNING, INFO, DEBUG, FUNCTIONPATH, REGISTRY, XML, TRANSLATOR, TAPI});
}

void PrintNewDebugLevels(std::ostream& out) {
  PrintLevels(out, "new debug configuration:",
              {ERROR, WARNING, INFO, DEBUG, FUNCTIONPATH, REGISTRY, TRANSLATOR, XML, TAPI});
}

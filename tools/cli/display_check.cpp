/*
 * Reports whether a window can be shown: an environment variable counts only when it is set and
 * non-empty, and any one of the three checked is enough.
 */
#include "tools/cli/display_check.h"

#include <cstdlib>

namespace cli {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> MissingDisplay() {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return std::nullopt;
  return std::string("no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

}  // namespace cli

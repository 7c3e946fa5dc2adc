/*
 * Checks before Qt starts whether a window can be shown; returns an empty string if so, otherwise
 * a sentence naming what is missing.
 */
#include "common/desktop/display_check.h"

#include <cstdlib>
#include <cstring>

namespace {

// A variable set to an empty string counts as unset.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string MissingDisplay(int argc, char** argv) {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return {};
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return {};
  }
  return "no display to show a window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set; "
         "start it in a desktop session, or choose a platform with QT_QPA_PLATFORM";
}

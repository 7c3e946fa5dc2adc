#pragma once

#include <string>

// Qt aborts the process when no platform can be opened. A desktop program
// asks this first and, with no display, says what is missing and exits 1.
//
// Empty when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set, or
// a platform was chosen outright (QT_QPA_PLATFORM, or "-platform" among the
// arguments). Otherwise the sentence that names the missing variables.
std::string MissingDisplay(int argc = 0, char** argv = nullptr);

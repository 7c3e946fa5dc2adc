#pragma once

#include <optional>
#include <string>

// Whether a window program has somewhere to show its windows. Qt aborts the
// process when it finds no display, so the programs ask first and end with a
// message instead.
namespace cli {

// Nothing when DISPLAY or WAYLAND_DISPLAY names a display or QT_QPA_PLATFORM
// chooses a platform outright; otherwise the sentence that says what is
// missing ("no display to show the window on: neither DISPLAY nor
// WAYLAND_DISPLAY is set").
std::optional<std::string> MissingDisplay();

}  // namespace cli

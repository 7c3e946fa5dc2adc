// The one export of quorvanta_ui.so: the provider's configuration windows,
// which quorvanta.tsp loads when a configuration entry is called.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "common/trace_log.h"
#include "provider_ui/windows/phone_list_dialog.h"

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether a window can be shown: a display, or a platform chosen outright.
bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

}  // namespace

// Shows the phone list (and with `add` the new-device flow at once) and
// returns when it is closed: 0, or 1 when no window can be shown (said on
// standard error and in the trace). Uses the application object of the
// calling process when there is one, else makes its own.
extern "C" __attribute__((visibility("default"))) int RunProviderConfiguration(int add) {
  // quorvanta.tsp began this trace before it loaded this module.
  ContinueTrace("Quorvanta_GUI");
  if (QApplication::instance() == nullptr && !DisplayAvailable()) {
    const char* message =
        "no display to show the configuration on: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM)";
    TraceStream(ERROR) << "RunConfiguration(): " << message << std::endl;
    std::cerr << "quorvanta.tsp: " << message << std::endl;
    return 1;
  }
  static int argc = 1;
  static char name[] = "rundll32";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> own;
  if (QApplication::instance() == nullptr) own = std::make_unique<QApplication>(argc, argv);
  PhoneListDialog dialog(add != 0);
  dialog.exec();
  return 0;
}

// The one export of quorvanta_ui.so: the provider's configuration windows,
// which quorvanta.tsp loads when a configuration entry is called.
#include <QApplication>

#include <iostream>
#include <memory>

#include "common/desktop/display_check.h"
#include "common/desktop/qt_translation.h"
#include "common/trace_log.h"
#include "provider_ui/windows/phone_list_dialog.h"

// Shows the phone list (and with `add` the new-device flow at once) and
// returns when it is closed: 0, or 1 when no window can be shown (said on
// standard error and in the trace). Uses the application object of the
// calling process when there is one, else makes its own.
extern "C" __attribute__((visibility("default"))) int RunProviderConfiguration(int add) {
  // quorvanta.tsp began this trace before it loaded this module.
  ContinueTrace("Quorvanta_GUI");
  if (QApplication::instance() == nullptr) {
    if (const std::string missing = MissingDisplay(); !missing.empty()) {
      TraceStream(ERROR) << "RunConfiguration(): " << missing << std::endl;
      std::cerr << "quorvanta.tsp: " << missing << std::endl;
      return 1;
    }
  }
  static int argc = 1;
  static char name[] = "rundll32";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> own;
  if (QApplication::instance() == nullptr) own = std::make_unique<QApplication>(argc, argv);
  // Qt's own buttons and dialogs speak the configuration's language.
  UseQtGerman(QApplication::instance(), CurrentLanguage() == Language::kGerman);
  PhoneListDialog dialog(add != 0);
  dialog.exec();
  return 0;
}

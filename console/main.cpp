// Tolmerin: the line-sharing service's configuration console. It finds the
// service through ClientConfiguration.xml (created with the local machine's
// defaults when missing) and takes no arguments of its own.

#include <iostream>
#include <string>

#include <QApplication>

#include "common/desktop/display_check.h"
#include "common/desktop/qt_translation.h"
#include "console/state/text_set.h"
#include "console/windows/console_images.h"
#include "console/windows/main_window.h"
#include "cli/standard_options.h"

namespace {

constexpr cli::ProgramText kProgram{
    "tolmerin", "usage: tolmerin [Qt options such as -platform NAME]\n",
    "Shows the lines of the line-sharing service and edits their settings and\n"
    "number translation rules. The service's address and port are read from\n"
    "ClientConfiguration.xml in the common application data folder.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
    // Only Qt's own options (all beginning with "-") may follow; anything
    // else is refused before a window would need a display.
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '-') return cli::UsageError(kProgram, std::string("unexpected argument: ") + argv[i]);
    }
  }
  // Without a display Qt would abort the process; say what is missing.
  if (const std::string missing = MissingDisplay(argc, argv); !missing.empty()) {
    std::cerr << "tolmerin: " << missing << std::endl;
    return 1;
  }
  QApplication application(argc, argv);
  if (argc > 1) {
    return cli::UsageError(kProgram, std::string("unknown option: ") + argv[1]);
  }
  // No display name: Qt would append it to every title, which already
  // names the product.
  QApplication::setApplicationName(QStringLiteral("Tolmerin"));
  // Qt's own buttons and dialogs in the console's language.
  UseQtGerman(&application, CurrentTextSet() == TextSet::German);
  QApplication::setWindowIcon(ConsoleIcon());
  MainWindow window;
  window.show();
  window.Start();
  window.exec();
  return 0;
}

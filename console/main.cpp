// Tolmerin: the line-sharing service's configuration console. It finds the
// service through ClientConfiguration.xml (created with the local machine's
// defaults when missing) and takes no arguments of its own.

#include <string>

#include <QApplication>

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
  QApplication application(argc, argv);
  if (argc > 1) {
    return cli::UsageError(kProgram, std::string("unknown option: ") + argv[1]);
  }
  QApplication::setApplicationName(QStringLiteral("Tolmerin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zentavrix Kestavon"));
  QApplication::setWindowIcon(ConsoleIcon());
  MainWindow window;
  window.show();
  window.Start();
  window.exec();
  return 0;
}

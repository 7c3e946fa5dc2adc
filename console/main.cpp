// Tolmerin: the line-sharing service's configuration console. It finds the
// service through ClientConfiguration.xml (created with the local machine's
// defaults when missing) and takes no arguments of its own.

#include <QApplication>

#include "console/windows/console_images.h"
#include "console/windows/main_window.h"
#include "tools/cli/standard_options.h"

namespace {

constexpr cli::ProgramText kProgram{
    "tolmerin", "usage: tolmerin\n",
    "Shows the lines of the line-sharing service and edits their settings and\n"
    "number translation rules. The service's address and port are read from\n"
    "ClientConfiguration.xml in the common application data folder.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolmerin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zentavrix Kestavon"));
  QApplication::setWindowIcon(ConsoleIcon());
  MainWindow window;
  window.show();
  window.Start();
  window.exec();
  return 0;
}

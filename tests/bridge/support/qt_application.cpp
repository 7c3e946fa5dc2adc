/*
 * Creates the process's single Qt application object on the first call; later calls return at
 * once.
 */
#include "qt_application.h"

#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>

void EnsureQtApplication(bool widgets) {
  if (QCoreApplication::instance() != nullptr) return;
  // Static because Qt keeps using argc and argv for the application's whole lifetime.
  static int argc = 1;
  static char name[] = "bridge_test";
  static char* argv[] = {name, nullptr};
  if (widgets) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
  } else {
    new QCoreApplication(argc, argv);
  }
}

#pragma once

// Makes sure a Qt application object exists for the test process: a
// QApplication when `widgets` (offscreen unless QT_QPA_PLATFORM says
// otherwise), else a QCoreApplication. It lives until the process ends.
void EnsureQtApplication(bool widgets = false);

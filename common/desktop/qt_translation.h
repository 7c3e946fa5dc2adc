#pragma once

class QCoreApplication;

// Makes Qt's own texts (the standard buttons "Yes"/"No", the file dialog)
// follow a window's language: German installs Qt's German translation,
// English removes it. Each call replaces the previous one; the translator
// belongs to `application` and goes with it. False when German was asked
// for and Qt's translation files are not installed (the texts stay English).
bool UseQtGerman(QCoreApplication* application, bool german);

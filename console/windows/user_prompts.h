#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

// The modal questions and messages a page puts to the user. The windows use
// the Qt dialogs; tests put their own answers in.
struct UserPrompts {
  std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)> message;
  // A file name chosen to save or open, or empty when cancelled.
  std::function<QString(QWidget* parent, const QString& title, bool save)> fileName;

  static UserPrompts Dialogs();
};

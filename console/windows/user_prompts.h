#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

// The modal questions and messages a page puts to the user. The windows use
// the Qt dialogs; tests put their own answers in.
struct UserPrompts {
  std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)> message;
  // Yes or no; false also when the question is closed.
  std::function<bool(QWidget* parent, const QString& caption, const QString& text)> confirm;
  // Save, Discard or Cancel for changes not sent yet.
  std::function<QMessageBox::StandardButton(QWidget* parent, const QString& caption, const QString& text)> unsaved;
  // A file name chosen to save or open, or empty when cancelled; the
  // dialog opens in the user's documents folder.
  std::function<QString(QWidget* parent, const QString& title, bool save)> fileName;

  static UserPrompts Dialogs();
};

// The caption of a message a widget puts up: the title of its window, so
// the user sees where it came from.
QString CaptionOf(const QWidget* widget);

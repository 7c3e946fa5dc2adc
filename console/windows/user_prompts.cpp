/*
 * Fills the UserPrompts hooks with modal Qt dialogs, each of which blocks until the user answers.
 * It also picks the caption for a widget's messages.
 */
#include "console/windows/user_prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QStandardPaths>

UserPrompts UserPrompts::Dialogs() {
  UserPrompts prompts;
  prompts.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  // No is the default button, so pressing Enter answers no.
  prompts.confirm = [](QWidget* parent, const QString& caption, const QString& text) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  // Save is the default button; the button the user pressed is returned unchanged.
  prompts.unsaved = [](QWidget* parent, const QString& caption, const QString& text) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                 QMessageBox::Save);
  };
  prompts.fileName = [](QWidget* parent, const QString& title, bool save) {
    const QString filter = QStringLiteral("Rule-Set (*.rs)");
    QFileDialog dialog(parent, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), filter);
    dialog.setDefaultSuffix(QStringLiteral("rs"));
    // Save mode accepts any name and adds ".rs" when none is typed; open mode accepts only
    // existing files.
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Gives an empty string when the dialog is cancelled or returns no file, otherwise the first
    // selected file.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
  };
  return prompts;
}

QString CaptionOf(const QWidget* widget) {
  // Uses the title of the widget's top-level window. A null widget or an untitled window falls
  // back to the application name.
  const QString title = widget != nullptr ? widget->window()->windowTitle() : QString();
  return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

#include "console/windows/user_prompts.h"

#include <QFileDialog>

UserPrompts UserPrompts::Dialogs() {
  UserPrompts prompts;
  prompts.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  prompts.fileName = [](QWidget* parent, const QString& title, bool save) {
    const QString filter = QStringLiteral("Rule-Set (*.rs)");
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setDefaultSuffix(QStringLiteral("rs"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
  };
  return prompts;
}

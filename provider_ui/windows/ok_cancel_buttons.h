#pragma once

#include <functional>

class QDialog;
class QDialogButtonBox;

// The OK and Cancel row of the configuration dialogs: OK is the default
// button and runs `onOk` (which decides whether the dialog closes), Cancel
// rejects the dialog. Object names "okButton" and "cancelButton" let tests
// find them.
QDialogButtonBox* OkCancelButtons(QDialog* dialog, std::function<void()> onOk);

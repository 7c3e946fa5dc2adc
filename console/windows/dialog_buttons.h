#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

// Adds the console's dialog buttons below a dialog's content: OK (accept)
// and "Abbrechen" (reject), and "Übernehmen" when `withApply`, which is
// returned (nullptr otherwise) for the caller to connect.
QPushButton* AddDialogButtons(QDialog& dialog, QBoxLayout& layout, bool withApply);

#pragma once

#include <QDialog>

// Product name and version of the provider; a button opens the maker's
// feedback page in the default browser.
class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
};

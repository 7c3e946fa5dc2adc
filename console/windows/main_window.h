#pragma once

#include <QDialog>

#include "console/windows/user_prompts.h"

class LinesPage;
class QTabWidget;

// The console's main window: the tabs "Leitungseigenschaften" and "Info",
// OK (send and close), "Abbrechen" (close without sending) and
// "Übernehmen" (send and stay).
class MainWindow : public QDialog {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr, UserPrompts prompts = UserPrompts::Dialogs());

  // Connects to the service named by the client configuration.
  void Start();

  LinesPage* Lines() const { return m_lines; }
  QTabWidget* Tabs() const { return m_tabs; }

  void accept() override;
  // Closing (Cancel, Escape, the window's close button) with changes not
  // sent yet asks whether to send them, drop them or stay.
  void reject() override;

  static constexpr const char* kTitle = "Zentavrix Kestavon";

 private:
  // The title tells whether the connection to the service runs TLS.
  void ShowProtection();

  QTabWidget* m_tabs;
  LinesPage* m_lines;
  UserPrompts m_prompts;
};

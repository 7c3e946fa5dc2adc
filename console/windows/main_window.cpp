/*
 * Builds the console's main dialog from a line-properties tab and an info tab, wires Apply to the
 * lines page and keeps the title in step with the connection. Closing runs through reject and
 * accept. reject asks about unsent changes only while the client is connected. accept closes only
 * when the lines page reports that its send succeeded.
 */
#include "console/windows/main_window.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/windows/console_images.h"
#include "console/windows/dialog_buttons.h"
#include "console/windows/info_page.h"
#include "console/windows/lines_page.h"
#include "console/windows/window_text.h"

MainWindow::MainWindow(QWidget* parent, UserPrompts prompts) : QDialog(parent), m_prompts(prompts) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setWindowIcon(ConsoleIcon());
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  // m_prompts was already initialised from the parameter, so the parameter itself can be moved
  // into the page.
  m_lines = new LinesPage(m_tabs, std::move(prompts));
  m_tabs->addTab(m_lines, WindowText(TextId::TabLineProperties));
  m_tabs->addTab(new InfoPage(m_tabs), WindowText(TextId::TabInfo));
  layout->addWidget(m_tabs, 1);

  QPushButton* apply = AddDialogButtons(*this, *layout, true);
  connect(apply, &QPushButton::clicked, m_lines, &LinesPage::Apply);
  // Each connection change reruns ShowProtection, so the title follows the connection without any
  // polling.
  connect(m_lines, &LinesPage::connectionChanged, this, &MainWindow::ShowProtection);
  resize(520, 420);
}

void MainWindow::Start() {
  m_lines->Start();
}

void MainWindow::ShowProtection() {
  const std::string protection = m_lines->State().ProtectionText(CurrentTextSet());
  // An empty protection text leaves the bare title; otherwise the title is kTitle, then " - ",
  // then the text.
  setWindowTitle(QString::fromUtf8(protection.empty() ? kTitle : std::string(kTitle) + " - " + protection));
}

void MainWindow::reject() {
  if (m_lines->State().UnsentChanges() && m_lines->Client().IsConnected()) {
    const QMessageBox::StandardButton answer = m_prompts.unsaved(
        this, CaptionOf(this),
        WindowText(TextId::UnsentChangesQuestion));
    // Save goes through accept, which may still keep the window open. Any answer other than Save
    // or Discard, such as Cancel, returns here and keeps the window open.
    if (answer == QMessageBox::Save) {
      accept();
      return;
    }
    if (answer != QMessageBox::Discard) {
      return;
    }
  }
  QDialog::reject();
}

void MainWindow::accept() {
  // A configuration too large to send keeps the window open, so the edits
  // are not lost.
  if (m_lines->SendAndClose()) {
    QDialog::accept();
  }
}

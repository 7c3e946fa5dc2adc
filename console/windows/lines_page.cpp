/*
 * Runs the lines tab around a service client that the page owns. The client reports through the
 * bridge on its own threads; queued connections bring connection, failure and configuration news
 * to this page's thread. There LinesPageState turns the news into rows, status text and button
 * states, and ShowRows, ShowStatus and UpdateButtons copy those into the widgets. Every read or
 * change of the client's configuration happens under LockConfiguration. Start must be called
 * before anything connects.
 */
#include "console/windows/lines_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/trace_log.h"
#include "console/state/rule_file_transfer.h"
#include "console/windows/console_images.h"
#include "console/windows/location_window.h"
#include "console/windows/window_text.h"
#include "service/records/client_configuration.h"
#include "service/records/server_configuration.h"

// m_bridge is declared before m_client, so it already exists when the client is constructed with
// it.
LinesPage::LinesPage(QWidget* parent, UserPrompts prompts)
    : QWidget(parent),
      m_prompts(std::move(prompts)),
      m_state(CurrentTextSet()),
      m_bridge(new ClientSignalBridge(this)),
      m_client(std::make_unique<ConsoleClient>(m_bridge)) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(WindowText(TextId::LabelTapiLines), this));

  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  m_list->setHeaderLabels({QString(), WindowText(TextId::ColumnTapiLine), WindowText(TextId::ColumnStatus), WindowText(TextId::ColumnId)});
  m_list->setColumnWidth(0, 28);
  m_list->setColumnWidth(1, 230);
  m_list->setColumnWidth(2, 80);
  m_list->setColumnWidth(3, 80);
  // The minimum width is the four column widths plus 4 pixels: 28+230+80+80+4 = 422.
  m_list->setMinimumWidth(28 + 230 + 80 + 80 + 4);
  layout->addWidget(m_list, 1);

  auto* buttons = new QHBoxLayout;
  m_primaryButton = new QPushButton(WindowText(TextId::ButtonPrimaryLine), this);
  m_activateButton = new QPushButton(WindowText(TextId::ButtonDeactivate), this);
  m_propertiesButton = new QPushButton(WindowText(TextId::ButtonProperties), this);
  buttons->addWidget(m_primaryButton);
  buttons->addWidget(m_activateButton);
  buttons->addStretch(1);
  buttons->addWidget(m_propertiesButton);
  layout->addLayout(buttons);

  auto* status = new QHBoxLayout;
  m_statusIcon = new QLabel(this);
  m_statusIcon->setPixmap(StatusPixmap());
  m_statusText = new QLabel(this);
  m_statusText->setWordWrap(true);
  status->addWidget(m_statusIcon, 0, Qt::AlignTop);
  status->addWidget(m_statusText, 1);
  layout->addLayout(status);
  m_statusIcon->hide();
  m_statusText->hide();

  connect(m_bridge, &ClientSignalBridge::connected, this, &LinesPage::OnConnected, Qt::QueuedConnection);
  connect(m_bridge, &ClientSignalBridge::connectionFailed, this, &LinesPage::OnConnectionFailed,
          Qt::QueuedConnection);
  connect(m_bridge, &ClientSignalBridge::serverConfigurationReceived, this, &LinesPage::OnServerConfiguration,
          Qt::QueuedConnection);
  // Single-shot: each failure starts exactly one later Connect after kReconnectMs (5000 ms), and a
  // further failure starts the timer again.
  m_reconnectTimer.setSingleShot(true);
  m_reconnectTimer.setInterval(kReconnectMs);
  connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { m_client->Connect(); });

  connect(m_list, &QTreeWidget::itemSelectionChanged, this, &LinesPage::UpdateButtons);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OpenProperties(); });
  // Both buttons go through ChangeSelectedLine with a pointer to the state's member, so the
  // selection check and the locking are written only once.
  connect(m_activateButton, &QPushButton::clicked, this, [this] { ChangeSelectedLine(&LinesPageState::ToggleActive); });
  connect(m_primaryButton, &QPushButton::clicked, this, [this] { ChangeSelectedLine(&LinesPageState::MakePrimary); });
  connect(m_propertiesButton, &QPushButton::clicked, this, &LinesPage::OpenProperties);
  UpdateButtons();
}

LinesPage::~LinesPage() {
  // No callback may reach the bridge once this page is going.
  m_client->Shutdown();
}

void LinesPage::Start() {
  InitTrace("GUI");
  CClientConfiguration configuration;
  configuration.LoadConfiguration();
  m_client->SetServer(configuration.getServerAddress(), configuration.getServerPort());
  m_client->Connect();
}

void LinesPage::OnConnected() {
  // The state learns whether the link is protected before rows and status are drawn; the
  // configuration request goes out last, and its reply is handled in OnServerConfiguration.
  m_state.OnConnected(m_client->IsProtected());
  ShowRows();
  ShowStatus();
  emit connectionChanged();
  m_client->RequestServerConfig();
}

void LinesPage::OnConnectionFailed() {
  m_state.OnConnectionFailed();
  // Clearing the selection first makes ShowRows keep no row selected and UpdateButtons see row -1.
  m_list->clearSelection();
  ShowRows();
  ShowStatus();
  emit connectionChanged();
  m_reconnectTimer.start();
}

void LinesPage::OnServerConfiguration(bool restartCarriedOut) {
  // The selection is kept by position, not by line: an index that still lies within the rebuilt
  // list is selected again, otherwise nothing is selected.
  const int selected = SelectedRow();
  {
    auto lock = m_client->LockConfiguration();
    m_state.OnServerConfiguration(m_client->Configuration(), restartCarriedOut);
  }
  ShowRows();
  if (selected >= 0 && selected < m_list->topLevelItemCount()) {
    m_list->setCurrentItem(m_list->topLevelItem(selected));
  }
  UpdateButtons();
  ShowStatus();
}

void LinesPage::ShowRows() {
  const int selected = SelectedRow();
  const auto& rows = m_state.Rows();
  // Items are reused in place. Surplus items are deleted from the end, missing ones are appended,
  // and every kept item has all of its columns rewritten; e.g. with 5 items and 3 rows, items 4
  // and 3 are deleted and items 0–2 are rewritten.
  while (m_list->topLevelItemCount() > static_cast<int>(rows.size())) {
    delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(i));
    if (item == nullptr) {
      item = new QTreeWidgetItem(m_list);
    }
    item->setIcon(0, LineImageIcon(rows[i].image));
    item->setText(1, QString::fromStdString(rows[i].name));
    // The column cuts long names; the tooltip shows all of it.
    item->setToolTip(1, QString::fromStdString(rows[i].name));
    item->setText(2, QString::fromStdString(rows[i].status));
    item->setText(3, QString::fromStdString(rows[i].id));
  }
  if (selected >= 0 && selected < m_list->topLevelItemCount()) {
    m_list->setCurrentItem(m_list->topLevelItem(selected));
  }
  UpdateButtons();
  emit rowsChanged();
}

void LinesPage::ShowStatus() {
  m_statusText->setText(QString::fromStdString(m_state.StatusText()));
  m_statusText->setVisible(m_state.StatusVisible());
  m_statusIcon->setVisible(m_state.StatusVisible());
}

int LinesPage::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  // The list allows only a single selection, so the first selected item is the only one; -1 means
  // no selection.
  return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void LinesPage::UpdateButtons() {
  LineButtons buttons;
  {
    // The text set is read on every call, so a changed language choice appears in the next button
    // text.
    auto lock = m_client->LockConfiguration();
    buttons = m_state.ButtonsFor(m_client->Configuration(), SelectedRow(), CurrentTextSet());
  }
  m_activateButton->setText(QString::fromStdString(buttons.activateText));
  m_activateButton->setEnabled(buttons.activateEnabled);
  m_primaryButton->setEnabled(buttons.primaryEnabled);
  m_propertiesButton->setEnabled(buttons.propertiesEnabled);
}

bool LinesPage::NeedSelection() {
  if (SelectedRow() >= 0) {
    return true;
  }
  m_prompts.message(this, QMessageBox::Information, CaptionOf(this), WindowText(TextId::NoLineSelected));
  return false;
}

void LinesPage::ChangeSelectedLine(bool (LinesPageState::*change)(CServerConfiguration&, int)) {
  if (!NeedSelection()) {
    return;
  }
  {
    // The rows are redrawn whatever the change returns.
    auto lock = m_client->LockConfiguration();
    (m_state.*change)(m_client->Configuration(), SelectedRow());
  }
  ShowRows();
}

void LinesPage::OpenProperties() {
  if (!NeedSelection()) {
    return;
  }
  const int row = SelectedRow();
  const std::string name = m_state.Rows()[static_cast<std::size_t>(row)].name;
  // The dialog edits a copy, so a configuration arriving meanwhile cannot
  // pull the line from under it; the edits go back into the line of that
  // name whichever way the dialog closes.
  CTranslationRuleSet edited;
  {
    auto lock = m_client->LockConfiguration();
    CAddressSettings* line = m_state.LineOfRow(m_client->Configuration(), row);
    // If the row no longer maps to a line in the configuration, no dialog opens.
    if (line == nullptr) {
      return;
    }
    CopyRuleSet(edited, line->TranslationRuleSet);
  }
  // The rule text from before the edit is used to tell whether a cancelled dialog changed
  // anything.
  const std::string before = RuleFileText(edited);
  LocationWindow dialog(edited, this, m_prompts, name);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  {
    auto lock = m_client->LockConfiguration();
    // The line is looked up again by name; if the configuration no longer has it, the edits are
    // dropped.
    if (CAddressSettings* line = m_client->Configuration().getAddressQuiet(name)) {
      CopyRuleSet(line->TranslationRuleSet, edited);
    }
  }
  if (accepted) {
    // OK sends at once. A cancelled dialog that changed the rule text only tells the state that a
    // line was edited, which leaves the send to Apply or to OK of the main window.
    SendConfiguration();
  } else if (RuleFileText(edited) != before) {
    m_state.OnLineEdited();
  }
  m_list->setFocus();
}

bool LinesPage::SendConfiguration() {
  const ConsoleClient::ConfigurationSend send = m_client->SendConfiguration();
  // Only a Sent result updates the state; any result other than TooLarge counts as success for the
  // caller.
  if (send.result == ConsoleClient::ConfigurationSend::Sent) {
    m_state.OnSent();
  }
  if (send.result != ConsoleClient::ConfigurationSend::TooLarge) {
    return true;
  }
  m_prompts.message(this, QMessageBox::Warning, CaptionOf(this),
                    QString::fromStdString(ConfigurationTooLargeText(send.textSize, CurrentTextSet())));
  return false;
}

void LinesPage::RequestTapiRestart() {
  m_client->RequestTapiRestart();
  m_state.OnRestartRequested();
}

bool LinesPage::SendAndClose() {
  // A configuration the service cannot take is not followed by a restart,
  // which would apply only part of the changes.
  if (!SendConfiguration()) {
    return false;
  }
  // A restart is requested only when the state asks for it and only after a successful send; the
  // client is shut down last.
  if (m_state.RestartNeeded()) {
    RequestTapiRestart();
  }
  m_client->Shutdown();
  return true;
}

void LinesPage::Apply() {
  // Without a connection, Apply shows nothing and changes nothing.
  if (!m_client->IsConnected()) {
    return;
  }
  if (!SendConfiguration()) {
    return;
  }
  // The status shows the applying state before the restart request and the request for the fresh
  // configuration go out.
  m_state.OnApplying();
  ShowStatus();
  if (m_state.RestartNeeded()) {
    RequestTapiRestart();
  }
  m_client->RequestServerConfig();
}

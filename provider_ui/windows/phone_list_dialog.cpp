/*
 * The main configuration window is a thin view over PhoneListState. Each user action changes
 * m_state first, then FillRows rebuilds the list from it and Refresh enables Edit and Remove to
 * match. m_filling is raised while widgets are changed from code, so the selection and language
 * handlers ignore the signals this causes instead of writing them back into the state. Adding a
 * phone goes through the autodetect wizard, and a manual record is followed at once by its
 * settings dialog. OK saves and may then offer a telephony host restart.
 */
#include "provider_ui/windows/phone_list_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/desktop/qt_translation.h"
#include "common/trace_log.h"
#include "provider/line_configuration.h"
#include "provider_ui/host_restart.h"
#include "provider_ui/windows/about_dialog.h"
#include "provider_ui/windows/autodetect_wizard.h"
#include "provider_ui/windows/mode_icons.h"
#include "provider_ui/windows/phone_settings_dialog.h"
#include "provider_ui/windows/qt_text.h"

namespace {

// autoDefault is off on every button made here, so Enter reaches only the one marked default,
// which is OK.
QPushButton* Button(const char* name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

PhoneListDialog::PhoneListDialog(bool add, QWidget* parent) : QDialog(parent) {
  setObjectName("phoneListDialog");
  m_list = new QTreeWidget(this);
  m_list->setObjectName("phoneList");
  m_list->setColumnCount(1);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  QFont bold = m_list->font();
  bold.setBold(true);
  m_list->setFont(bold);
  m_list->setMinimumHeight(160);
  // FillRows' clear() and setSelected() emit this signal too. Without the m_filling guard, clear()
  // would reset the state's selection to -1 before the rows are refilled. Only the first selected
  // item's top-level index is passed on, or -1 when nothing is selected.
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (m_filling) return;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    m_state.Select(selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first()));
    Refresh();
  });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });

  m_add = Button("addButton", this);
  m_edit = Button("editButton", this);
  m_remove = Button("removeButton", this);
  m_about = Button("aboutButton", this);
  connect(m_add, &QPushButton::clicked, this, [this] { CreateNewItem(); });
  connect(m_edit, &QPushButton::clicked, this, [this] { EditSelected(); });
  // Removing shifts the later rows, so the whole list is rebuilt from the state.
  connect(m_remove, &QPushButton::clicked, this, [this] {
    m_state.RemoveSelected();
    FillRows();
  });
  connect(m_about, &QPushButton::clicked, this, [this] { AboutDialog(this).exec(); });
  auto* side = new QVBoxLayout;
  side->addWidget(m_add);
  side->addWidget(m_edit);
  side->addWidget(m_remove);
  side->addStretch();
  side->addWidget(m_about);
  auto* top = new QHBoxLayout;
  top->addWidget(m_list, 1);
  top->addLayout(side);

  m_advanced = new QGroupBox(this);
  m_languageLabel = new QLabel(m_advanced);
  m_language = new QComboBox(m_advanced);
  m_language->setObjectName("languageCombo");
  // Two placeholder items: index 0 is English and index 1 is German. SetTexts gives them their
  // texts.
  m_language->addItem(QString());
  m_language->addItem(QString());
  // This is set before the handler below is connected, so the initial choice does not run a
  // language change.
  m_language->setCurrentIndex(CurrentLanguage() == Language::kGerman ? 1 : 0);
  // Switches the state's language and Qt's own translations, retranslates every label and rebuilds
  // the rows. An index of -1, which a combo reports when it has no current item, is ignored.
  connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_filling || index < 0) return;
    m_state.ChangeLanguage(index == 0 ? Language::kEnglish : Language::kGerman);
    UseQtGerman(QCoreApplication::instance(), CurrentLanguage() == Language::kGerman);
    SetTexts();
    FillRows();
  });
  auto* languageRow = new QHBoxLayout(m_advanced);
  languageRow->addWidget(m_languageLabel);
  languageRow->addWidget(m_language, 1);

  m_ok = Button("okButton", this);
  m_ok->setDefault(true);
  m_cancel = Button("cancelButton", this);
  m_apply = Button("applyButton", this);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Apply saves but keeps the dialog open and shows none of the notices that OnOk shows after
  // saving.
  connect(m_apply, &QPushButton::clicked, this, [this] { m_state.Save(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_apply);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_advanced);
  layout->addLayout(buttons);
  setMinimumSize(480, 320);
  SetTexts();
  FillRows();
  // The zero-delay timer runs the new-device flow only once the event loop runs, after the
  // constructor has returned, so the wizard opens over this dialog instead of inside its
  // construction.
  if (add) QTimer::singleShot(0, this, [this] { CreateNewItem(); });
}

// Called at construction and after each language change, so every visible string comes from Tr.
void PhoneListDialog::SetTexts() {
  setWindowTitle(Tr(TextId::kProductName));
  m_list->setHeaderLabels({Tr(TextId::kRegisteredPhones)});
  m_add->setText(Tr(TextId::kConnectNewDevice));
  m_edit->setText(Tr(TextId::kSettings));
  m_remove->setText(Tr(TextId::kRemoveDevice));
  m_about->setText(Tr(TextId::kAboutButton));
  m_advanced->setTitle(Tr(TextId::kAdvanced));
  m_languageLabel->setText(Tr(TextId::kLanguage));
  // Renaming the combo items is done under m_filling so that any signal it emits is not taken as a
  // user choice.
  m_filling = true;
  m_language->setItemText(0, Tr(TextId::kEnglish));
  m_language->setItemText(1, Tr(TextId::kGerman));
  m_filling = false;
  m_ok->setText(Tr(TextId::kOk));
  m_cancel->setText(Tr(TextId::kCancel));
  m_apply->setText(Tr(TextId::kApply));
}

// Rebuilds all rows from the state and reselects the state's selected row. It assumes that index
// is below rowCount().
void PhoneListDialog::FillRows() {
  m_filling = true;
  m_list->clear();
  for (int row = 0; row < m_state.rowCount(); ++row) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(0, ToQt(m_state.row(row).getLineName()));
    item->setIcon(0, ModeIcon(m_state.row(row).getConnectionMode()));
  }
  if (m_state.selected() >= 0) m_list->topLevelItem(m_state.selected())->setSelected(true);
  m_filling = false;
  // Runs after m_filling is cleared, so Edit and Remove follow the restored selection.
  Refresh();
}

void PhoneListDialog::Refresh() {
  m_edit->setEnabled(m_state.EditEnabled());
  m_remove->setEnabled(m_state.RemoveEnabled());
}

// PhoneSettingsDialog edits the selected row's configuration in place. The list is rebuilt only on
// accept, since Cancel leaves the row unchanged.
void PhoneListDialog::EditSelected() {
  if (m_state.selected() < 0) return;
  PhoneSettingsDialog settings(m_state.row(m_state.selected()), this);
  if (settings.exec() == QDialog::Accepted) FillRows();
}

// A cancelled wizard, or one without a device, adds nothing. Otherwise the device becomes a new
// row in the current language.
void PhoneListDialog::CreateNewItem() {
  TraceStream(INFO) << "CreateNewItem()" << std::endl;
  AutodetectWizard wizard(this);
  if (wizard.exec() != QDialog::Accepted || !wizard.device()) return;
  const int row = m_state.AddDevice(*wizard.device(), CurrentLanguage());
  FillRows();
  m_ok->setFocus();
  // Only a manual record goes on to its settings; a detected device is kept as the wizard produced
  // it.
  if (!wizard.device()->manual) return;
  PhoneSettingsDialog settings(m_state.row(row), this);
  // Cancelling those settings removes the row just added. For example, with three rows the new one
  // is row 3: it is selected, removed, and the selection is cleared.
  if (settings.exec() != QDialog::Accepted) {
    m_state.Select(row);
    m_state.RemoveSelected();
    m_state.Select(-1);
  }
  FillRows();
}

// Saves and closes first. The notices that follow therefore have no parent window, since this
// dialog is already accepted.
void PhoneListDialog::OnOk() {
  m_state.Save();
  accept();
  switch (m_state.NoticeAfterSave()) {
    case PhoneListState::SavedNotice::kNone:
      return;
    case PhoneListState::SavedNotice::kTakenByHost:
      QMessageBox::information(nullptr, Tr(TextId::kHostRestartCaption), Tr(TextId::kLinesTakenByHost));
      return;
    case PhoneListState::SavedNotice::kOfferHostRestart:
      break;
  }
  // No is the default answer, so a stray Enter does not restart the host.
  const auto answer = QMessageBox::question(nullptr, Tr(TextId::kHostRestartCaption), Tr(TextId::kHostRestartQuestion),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // An empty string means the restart worked; any other text is appended to the failure message.
  const std::string problem = RestartTelephonyHost();
  if (!problem.empty()) {
    QMessageBox::warning(nullptr, Tr(TextId::kHostRestartCaption), Tr(TextId::kHostRestartFailed) + ToQt(problem));
  }
}

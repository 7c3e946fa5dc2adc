#include "console/windows/rule_list_page.h"

#include <algorithm>

#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "console/windows/rule_editor_dialog.h"
#include "service/records/translation_rule_set.h"

namespace {

constexpr const char* kNoSelection = "Keine Regel ausgewählt!!\n";

}  // namespace

RuleListPage::RuleListPage(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts, EditRule edit)
    : RuleSetPage(ruleSet, parent), m_prompts(std::move(prompts)), m_edit(std::move(edit)), m_state(ruleSet) {
  if (!m_edit) {
    m_edit = [](CTranslationRule& rule, QWidget* owner) {
      RuleEditorDialog editor(rule, owner);
      return editor.exec() == QDialog::Accepted;
    };
  }
  auto* layout = new QGridLayout(this);
  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  m_list->setHeaderLabels({QString(), QStringLiteral("#"), QStringLiteral("Bezeichnung")});
  m_list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  m_list->headerItem()->setTextAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
  m_list->setColumnWidth(0, 20);
  m_list->setColumnWidth(1, 32);
  m_list->setColumnWidth(2, 300);
  layout->addWidget(m_list, 0, 0, 7, 1);

  QStyle* style = this->style();
  struct ButtonSpec {
    const char* text;
    QStyle::StandardPixmap icon;
    void (RuleListPage::*action)();
    bool iconOnly;
    const char* tip;
    bool needsSelection;
  };
  const ButtonSpec specs[] = {
      {"Hinzu", QStyle::SP_FileDialogNewFolder, &RuleListPage::Add, false, nullptr, false},
      {"Bearbeiten", QStyle::SP_FileDialogDetailedView, &RuleListPage::Edit, false, nullptr, true},
      {"Löschen", QStyle::SP_TrashIcon, &RuleListPage::Delete, false, nullptr, true},
      {"Duplizieren", QStyle::SP_FileDialogContentsView, &RuleListPage::Duplicate, false, nullptr, true},
      {"+", QStyle::SP_ArrowUp, &RuleListPage::MoveUp, true, "Regel nach oben", true},
      {"-", QStyle::SP_ArrowDown, &RuleListPage::MoveDown, true, "Regel nach unten", true},
  };
  int row = 0;
  for (const ButtonSpec& spec : specs) {
    auto* button = new QPushButton(style->standardIcon(spec.icon), spec.iconOnly ? QString() : QString::fromUtf8(spec.text), this);
    button->setObjectName(QString::fromUtf8(spec.text));
    if (spec.tip != nullptr) {
      button->setToolTip(QString::fromUtf8(spec.tip));
      button->setAccessibleName(QString::fromUtf8(spec.text));
    }
    connect(button, &QPushButton::clicked, this, spec.action);
    if (spec.needsSelection) {
      m_selectionButtons.push_back(button);
    }
    layout->addWidget(button, row++, 1);
  }
  layout->setRowStretch(6, 1);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { Edit(); });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, &RuleListPage::UpdateButtons);
  Fill();
}

void RuleListPage::UpdateButtons() {
  const bool selected = !SelectedRows().empty();
  for (QPushButton* button : m_selectionButtons) {
    button->setEnabled(selected);
  }
}

void RuleListPage::Fill() {
  m_list->clear();
  for (const RuleRow& row : m_state.Rows()) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(1, QString::fromStdString(row.position));
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setText(2, QString::fromStdString(row.name));
  }
  UpdateButtons();
}

std::vector<int> RuleListPage::SelectedRows() const {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : m_list->selectedItems()) {
    rows.push_back(m_list->indexOfTopLevelItem(item));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool RuleListPage::NeedSelection() {
  if (!SelectedRows().empty()) {
    return true;
  }
  m_prompts.message(this, QMessageBox::Information, CaptionOf(this), QString::fromUtf8(kNoSelection));
  return false;
}

void RuleListPage::SelectRow(int row) {
  m_list->clearSelection();
  if (QTreeWidgetItem* item = m_list->topLevelItem(row)) {
    m_list->setCurrentItem(item);
    item->setSelected(true);
  }
  m_list->setFocus();
}

void RuleListPage::Add() {
  EditAppendedRule(m_state.AddRule(CurrentTextSet()));
}

void RuleListPage::EditAppendedRule(CTranslationRule& rule) {
  if (!m_edit(rule, this)) {
    m_state.DiscardLastRule();
    return;
  }
  Fill();
  SelectRow(static_cast<int>(m_state.Size()) - 1);
}

void RuleListPage::Edit() {
  if (!NeedSelection()) {
    return;
  }
  const int row = SelectedRows().front();
  if (CTranslationRule* rule = m_state.RuleAt(row); rule != nullptr && m_edit(*rule, this)) {
    Fill();
    SelectRow(row);
  }
  m_list->setFocus();
}

void RuleListPage::Delete() {
  if (!NeedSelection()) {
    return;
  }
  const std::size_t count = SelectedRows().size();
  const QString question = count == 1 ? QStringLiteral("Die ausgewählte Regel löschen?")
                                      : QStringLiteral("Die %1 ausgewählten Regeln löschen?").arg(count);
  if (!m_prompts.confirm(this, CaptionOf(this), question)) {
    return;
  }
  m_state.DeleteRules(SelectedRows());
  Fill();
  m_list->setFocus();
}

void RuleListPage::Duplicate() {
  if (!NeedSelection()) {
    return;
  }
  if (CTranslationRule* copy = m_state.DuplicateRule(SelectedRows().front(), CurrentTextSet())) {
    EditAppendedRule(*copy);
  }
}

void RuleListPage::MoveUp() {
  if (!NeedSelection()) {
    return;
  }
  if (std::optional<int> row = m_state.MoveUp(SelectedRows().front())) {
    Fill();
    SelectRow(*row);
  }
}

void RuleListPage::MoveDown() {
  if (!NeedSelection()) {
    return;
  }
  if (std::optional<int> row = m_state.MoveDown(SelectedRows().front())) {
    Fill();
    SelectRow(*row);
  }
}

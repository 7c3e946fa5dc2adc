/*
 * Shows the line's rules as rows of position and name, with buttons that change the list through
 * m_state, a RuleListState over the same rule set. Each change is followed by Fill, which rebuilds
 * every row from m_state, and usually by SelectRow to reselect the affected rule. Adding and
 * duplicating append a rule first and then open the editor on it. Single-rule actions use the
 * topmost selected row.
 */
#include "console/windows/rule_list_page.h"

#include <algorithm>

#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "console/windows/rule_editor_dialog.h"
#include "console/windows/window_text.h"
#include "service/records/translation_rule_set.h"

RuleListPage::RuleListPage(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts, EditRule edit)
    : RuleSetPage(ruleSet, parent), m_prompts(std::move(prompts)), m_edit(std::move(edit)), m_state(ruleSet) {
  if (!m_edit) {
    // The default editor is modal: exec blocks until the dialog closes, so the rule reference only
    // has to stay valid until then.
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
  // Column 0 stays empty; column 1 holds the position and column 2 the name.
  m_list->setHeaderLabels({QString(), QStringLiteral("#"), WindowText(TextId::ColumnRuleName)});
  m_list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  m_list->headerItem()->setTextAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
  m_list->setColumnWidth(0, 20);
  m_list->setColumnWidth(1, 32);
  m_list->setColumnWidth(2, 300);
  // The list spans seven grid rows: six button rows plus the stretching row 6.
  layout->addWidget(m_list, 0, 0, 7, 1);

  QStyle* style = this->style();
  struct ButtonSpec {
    TextId text;
    const char* name;  // the button's object name, the same in both languages
    QStyle::StandardPixmap icon;
    void (RuleListPage::*action)();
    bool iconOnly;
    bool tip;  // the text is the tool tip of an icon-only button
    bool needsSelection;
  };
  const ButtonSpec specs[] = {
      {TextId::ButtonAddRule, "Hinzu", QStyle::SP_FileDialogNewFolder, &RuleListPage::Add, false, false, false},
      {TextId::ButtonEditRule, "Bearbeiten", QStyle::SP_FileDialogDetailedView, &RuleListPage::Edit, false, false, true},
      {TextId::ButtonDeleteRule, "Löschen", QStyle::SP_TrashIcon, &RuleListPage::Delete, false, false, true},
      {TextId::ButtonDuplicateRule, "Duplizieren", QStyle::SP_FileDialogContentsView, &RuleListPage::Duplicate, false,
       false, true},
      {TextId::TipRuleUp, "+", QStyle::SP_ArrowUp, &RuleListPage::MoveUp, true, true, true},
      {TextId::TipRuleDown, "-", QStyle::SP_ArrowDown, &RuleListPage::MoveDown, true, true, true},
  };
  int row = 0;
  for (const ButtonSpec& spec : specs) {
    const QString text = WindowText(spec.text);
    // Icon-only buttons get no visible text; their text becomes the tool tip and the accessible
    // name instead.
    auto* button = new QPushButton(style->standardIcon(spec.icon), spec.iconOnly ? QString() : text, this);
    button->setObjectName(QString::fromUtf8(spec.name));
    if (spec.tip) {
      button->setToolTip(text);
      button->setAccessibleName(text);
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
  // Sorting makes front() the topmost selected row whatever order selectedItems yields; for
  // example, selecting rows 4 then 1 gives {1, 4}.
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool RuleListPage::NeedSelection() {
  if (!SelectedRows().empty()) {
    return true;
  }
  m_prompts.message(this, QMessageBox::Information, CaptionOf(this), WindowText(TextId::NoRuleSelected));
  return false;
}

void RuleListPage::SelectRow(int row) {
  m_list->clearSelection();
  // An out-of-range row finds no item and leaves the selection empty.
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
  // Cancelling discards the last rule, so the appended rule must still be last when the editor
  // returns.
  if (!m_edit(rule, this)) {
    m_state.DiscardLastRule();
    return;
  }
  Fill();
  // The new rule is last, so with 5 rules it sits in row 4.
  SelectRow(static_cast<int>(m_state.Size()) - 1);
}

void RuleListPage::Edit() {
  if (!NeedSelection()) {
    return;
  }
  const int row = SelectedRows().front();
  // RuleAt can return null, and the list is rebuilt only after OK.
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
  // A single rule gets its own question. For several, the count fills the text's placeholder, for
  // example 3.
  const QString question = count == 1 ? WindowText(TextId::DeleteOneRuleQuestion)
                                      : WindowText(TextId::DeleteRulesQuestion).arg(count);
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
  // An empty result leaves the list untouched; otherwise the rule is reselected at the row
  // returned.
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

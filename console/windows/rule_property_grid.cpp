/*
 * Lays out a RuleEditorState's properties as a two-column tree of groups, optional subgroups and
 * property rows, with a description label below. Each property row stores its index plus one under
 * kPropertyRole. PropertyDelegate uses that value to pick an editor and to pass the edited value
 * to CommitValue. CommitValue hands the value to the state and then rewrites every value column
 * from the state. Selecting a row shows its caption and help in the label.
 */
#include "console/windows/rule_property_grid.h"

#include <algorithm>

#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/windows/window_text.h"

namespace {

// The index is stored plus one because a missing role reads as 0, which then marks a group row;
// property 0 is stored as 1.
constexpr int kPropertyRole = Qt::UserRole + 1;  // index + 1; 0 on group rows

// Opens the value editor of a property row: its offered values, a field of
// at most two digits, or free text.
class PropertyDelegate : public QStyledItemDelegate {
 public:
  PropertyDelegate(RulePropertyGrid& grid, RuleEditorState& state) : QStyledItemDelegate(&grid), m_grid(grid), m_state(state) {}

  // Only the value column of a property row gets an editor. Returning null keeps captions and
  // group rows read-only.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const int property = index.data(kPropertyRole).toInt() - 1;
    if (index.column() != 1 || property < 0) {
      return nullptr;
    }
    const RuleProperty& p = m_state.Property(static_cast<std::size_t>(property));
    if (p.kind == PropertyKind::FreeText) {
      return new QLineEdit(parent);
    }
    if (p.kind == PropertyKind::TwoDigits) {
      auto* edit = new QLineEdit(parent);
      edit->setMaxLength(2);
      edit->setValidator(new QIntValidator(0, 99, edit));
      return edit;
    }
    // Every other kind gets a combo box of the values the state offers.
    auto* list = new QComboBox(parent);
    for (const std::string& option : m_state.Options(static_cast<std::size_t>(property))) {
      list->addItem(QString::fromStdString(option));
    }
    // A choice commits at once, so the exclusive option acts while the
    // user still sees the list.
    connect(list, &QComboBox::activated, list, [this, list] {
      // commitData is a signal of the delegate and createEditor is const, so the const is cast
      // away in order to emit it.
      auto* self = const_cast<PropertyDelegate*>(this);
      emit self->commitData(list);
    });
    return list;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The editor starts from the shown text, which Refresh wrote from the state. A combo box with
    // no matching item keeps its first item.
    const QString value = index.data(Qt::DisplayRole).toString();
    if (auto* list = qobject_cast<QComboBox*>(editor)) {
      list->setCurrentText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      edit->setText(value);
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    const int property = index.data(kPropertyRole).toInt() - 1;
    QString value;
    if (auto* list = qobject_cast<QComboBox*>(editor)) {
      value = list->currentText();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      value = edit->text();
    }
    // The result is ignored. Because CommitValue refreshes every row from the state, the cell ends
    // up showing the state's value, not the typed one.
    m_grid.CommitValue(static_cast<std::size_t>(property), value);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }

 private:
  RulePropertyGrid& m_grid;
  RuleEditorState& m_state;
};

QTreeWidgetItem* GroupItem(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& caption) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  item->setText(0, caption);
  QFont bold = item->font(0);
  bold.setBold(true);
  item->setFont(0, bold);
  // Group rows span both columns and carry only ItemIsEnabled, so they cannot be selected or
  // edited.
  item->setFirstColumnSpanned(true);
  item->setExpanded(true);
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

}  // namespace

RulePropertyGrid::RulePropertyGrid(RuleEditorState& state, QWidget* parent) : QWidget(parent), m_state(state) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_tree = new QTreeWidget(this);
  m_tree->setColumnCount(2);
  m_tree->setHeaderLabels({WindowText(TextId::ColumnDescription), WindowText(TextId::ColumnSetting)});
  m_tree->setColumnWidth(0, 200);
  m_tree->setAlternatingRowColors(true);
  m_tree->setItemDelegate(new PropertyDelegate(*this, state));
  m_tree->setEditTriggers(QAbstractItemView::AllEditTriggers);
  m_tree->setUniformRowHeights(true);
  layout->addWidget(m_tree, 1);

  m_description = new QLabel(this);
  m_description->setWordWrap(true);
  m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  m_description->setFrameShape(QFrame::StyledPanel);
  m_description->setMargin(4);
  m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 3 + 12);
  layout->addWidget(m_description);

  const TextSet texts = CurrentTextSet();
  QTreeWidgetItem* group = nullptr;
  QTreeWidgetItem* subgroup = nullptr;
  const char* groupName = nullptr;
  const TextPair* subgroupName = nullptr;
  for (std::size_t i = 0; i < state.Size(); ++i) {
    const RuleProperty& p = state.Property(i);
    // Groups are compared by their German name while the caption follows the current text set.
    // Consecutive properties of one group share one item, and a group that reappears later gets a
    // new item.
    if (groupName == nullptr || std::string(groupName) != p.group.german) {
      group = GroupItem(nullptr, m_tree, QString::fromUtf8(p.group.In(texts)));
      groupName = p.group.german;
      subgroup = nullptr;
      subgroupName = nullptr;
    }
    // Subgroups are compared by pointer, and a null subgroup puts the row directly under its
    // group.
    if (p.subgroup != subgroupName) {
      subgroup = p.subgroup != nullptr ? GroupItem(group, m_tree, QString::fromUtf8(p.subgroup->In(texts))) : nullptr;
      subgroupName = p.subgroup;
    }
    auto* item = new QTreeWidgetItem(subgroup != nullptr ? subgroup : group);
    item->setText(0, QString::fromUtf8(p.caption.In(texts)));
    // Both columns carry the index: ShowHelp reads column 0 and the delegate reads the edited
    // column 1.
    item->setData(0, kPropertyRole, static_cast<int>(i) + 1);
    item->setData(1, kPropertyRole, static_cast<int>(i) + 1);
    item->setToolTip(0, QString::fromUtf8(p.help.In(texts)));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    m_items.push_back(item);
  }
  m_tree->expandAll();
  Refresh();
  // At least the usual 200 pixels, wider when a caption would be cut.
  m_tree->resizeColumnToContents(0);
  // Adds 8 pixels of room to the fitted width, with 200 as the minimum. A content width of 230
  // gives 238, and 150 gives 200.
  m_tree->setColumnWidth(0, std::max(200, m_tree->columnWidth(0) + 8));
  connect(m_tree, &QTreeWidget::currentItemChanged, this, &RulePropertyGrid::ShowHelp);
}

QTreeWidgetItem* RulePropertyGrid::ItemOf(std::size_t property) const {
  return property < m_items.size() ? m_items[property] : nullptr;
}

bool RulePropertyGrid::CommitValue(std::size_t property, const QString& value) {
  const bool accepted = m_state.SetValue(property, value.toStdString());
  Refresh();
  return accepted;
}

void RulePropertyGrid::Refresh() {
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    m_items[i]->setText(1, QString::fromStdString(m_state.Value(i)));
  }
}

void RulePropertyGrid::ShowHelp() {
  QTreeWidgetItem* item = m_tree->currentItem();
  // A group row, or no current item, gives -1 and clears the description.
  const int property = item != nullptr ? item->data(0, kPropertyRole).toInt() - 1 : -1;
  if (property < 0) {
    m_description->clear();
    return;
  }
  const TextSet texts = CurrentTextSet();
  const RuleProperty& p = m_state.Property(static_cast<std::size_t>(property));
  // Caption and help are HTML-escaped because the label renders the bold and line-break markup
  // placed around them.
  m_description->setText(QStringLiteral("<b>%1</b><br>%2").arg(QString::fromUtf8(p.caption.In(texts)).toHtmlEscaped(),
                                                               QString::fromUtf8(p.help.In(texts)).toHtmlEscaped()));
}

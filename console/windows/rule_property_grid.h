#pragma once

#include <QWidget>

#include "console/state/rule_editor_state.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// The rule editor's property grid: groups and subgroups of properties with
// a caption and a value column, a value editor fitting the property's kind
// (a fixed list, a two-digit field or free text) and a description area
// showing the selected property's help text. Shows and changes the values
// of a RuleEditorState, which must outlive the grid.
class RulePropertyGrid : public QWidget {
  Q_OBJECT

 public:
  RulePropertyGrid(RuleEditorState& state, QWidget* parent);

  // A value edited by the user: given to the state, then every shown value
  // is refreshed (a change may change others). False when refused.
  bool CommitValue(std::size_t property, const QString& value);

  QTreeWidget* Tree() const { return m_tree; }
  QTreeWidgetItem* ItemOf(std::size_t property) const;
  QLabel* Description() const { return m_description; }

 private:
  void Refresh();
  void ShowHelp();

  RuleEditorState& m_state;
  QTreeWidget* m_tree;
  QLabel* m_description;
  std::vector<QTreeWidgetItem*> m_items;  // one per property, table order
};

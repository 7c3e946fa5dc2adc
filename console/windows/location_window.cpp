/*
 * Builds one line's settings dialog: six pages in a tab widget, each given the same rule set by
 * reference, with the shared dialog buttons below. The configuration page receives a callback to
 * FillPages, through which it can make every page reload from the rule set.
 */
#include "console/windows/location_window.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "console/windows/console_images.h"
#include "console/windows/dialog_buttons.h"
#include "console/windows/rule_display_page.h"
#include "console/windows/rule_file_page.h"
#include "console/windows/rule_general_page.h"
#include "console/windows/rule_list_page.h"
#include "console/windows/rule_test_page.h"
#include "console/windows/window_text.h"

LocationWindow::LocationWindow(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts,
                               const std::string& lineName)
    : QDialog(parent) {
  // The title names the line, whose name the list may show cut.
  const QString title = WindowText(TextId::LocationTitle);
  // With an empty name the title is the bare caption; otherwise " - " and the line name follow it.
  setWindowTitle(lineName.empty() ? title : title + QStringLiteral(" - ") + QString::fromStdString(lineName));
  setWindowIcon(ConsoleIcon());
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  m_pages = {new RuleGeneralPage(ruleSet, m_tabs),
             new RuleDisplayPage(ruleSet, true, m_tabs),
             new RuleDisplayPage(ruleSet, false, m_tabs),
             new RuleListPage(ruleSet, m_tabs, prompts),
             new RuleTestPage(ruleSet, m_tabs),
             new RuleFilePage(ruleSet, m_tabs, prompts, [this] { FillPages(); })};
  // Titles are paired with pages by index, so this array must keep the order of m_pages.
  const TextId titles[] = {TextId::PageGeneral,  TextId::PageIncomingDisplay, TextId::PageOutgoingDisplay,
                           TextId::PageAdvanced, TextId::PageTest,            TextId::PageConfiguration};
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    m_tabs->addTab(m_pages[i], WindowText(titles[i]));
  }
  layout->addWidget(m_tabs, 1);
  // Pages change the settings as the user types; "Übernehmen" has nothing
  // to apply.
  AddDialogButtons(*this, *layout, true);
  resize(640, 480);
}

void LocationWindow::FillPages() {
  for (RuleSetPage* page : m_pages) {
    // Every page reloads from the shared rule set, whether its tab is visible or not.
    page->Fill();
  }
}

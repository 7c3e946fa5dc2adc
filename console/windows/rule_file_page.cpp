/*
 * Exports and imports the line's rule set through a file name obtained from the prompts, with
 * m_working as a copy taken on each Fill. Both export and import receive the live rule set
 * together with that copy. After any import of a chosen file, whatever the result, the refill
 * callback lets every page show the rule set again.
 */
#include "console/windows/rule_file_page.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/state/rule_file_transfer.h"
#include "console/state/text_set.h"
#include "console/windows/window_text.h"

RuleFilePage::RuleFilePage(CTranslationRuleSet& ruleSet, QWidget* parent, UserPrompts prompts,
                           std::function<void()> refillPages)
    : RuleSetPage(ruleSet, parent), m_prompts(std::move(prompts)), m_refillPages(std::move(refillPages)) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(WindowText(TextId::FileGroup), this);
  auto* groupLayout = new QVBoxLayout(group);
  auto* exportButton = new QPushButton(WindowText(TextId::FileExportButton), group);
  auto* importButton = new QPushButton(WindowText(TextId::FileImportButton), group);
  groupLayout->addWidget(exportButton);
  groupLayout->addWidget(importButton);
  layout->addWidget(group);
  layout->addStretch(1);
  connect(exportButton, &QPushButton::clicked, this, &RuleFilePage::Export);
  connect(importButton, &QPushButton::clicked, this, &RuleFilePage::Import);
  Fill();
}

void RuleFilePage::Fill() {
  // Runs from the constructor and again whenever the pages are refilled, so m_working holds the
  // rule set as it stood at the last fill.
  CopyRuleSet(m_working, m_ruleSet);
}

void RuleFilePage::Export() {
  const QString file = m_prompts.fileName(this, WindowText(TextId::FileExportCaption), true);
  // An empty name ends the export with no file written and no message shown.
  if (file.isEmpty()) {
    return;
  }
  std::string reason;
  if (!ExportRuleFile(file.toStdString(), m_ruleSet, m_working, &reason)) {
    m_prompts.message(this, QMessageBox::Warning, CaptionOf(this),
                      QString::fromStdString(ExportFailedText(file.toStdString(), reason, CurrentTextSet())));
  }
}

void RuleFilePage::Import() {
  const QString file = m_prompts.fileName(this, WindowText(TextId::FileImportCaption), false);
  if (file.isEmpty()) {
    return;
  }
  const ImportResult result = ImportRuleFile(file.toStdString(), m_ruleSet, m_working);
  if (result == ImportResult::kInvalidFormat) {
    m_prompts.message(this, QMessageBox::Critical, CaptionOf(this), WindowText(TextId::ImportInvalidFormat));
  } else if (result != ImportResult::kImported) {
    m_prompts.message(this, QMessageBox::Critical, CaptionOf(this), WindowText(TextId::ImportFailed));
  }
  // Once a file was chosen, the refill runs on success and on failure alike.
  if (m_refillPages) {
    m_refillPages();
  }
}

#pragma once

#include <filesystem>
#include <string>

class CTranslationRuleSet;

// Rule files: one line's whole rule set as the XML text of a
// CTranslationRuleSet, lines ending in CR LF, read back as bytes.

// The rule set's text as a rule file holds it.
std::string RuleFileText(const CTranslationRuleSet& ruleSet);

// Refreshes `working` from the line's set and writes it to `path` (the old
// content survives a failed write). False when the file cannot be written,
// with the system's reason in *reason when given; the line's set is
// unchanged either way.
bool ExportRuleFile(const std::filesystem::path& path, const CTranslationRuleSet& lineSet,
                    CTranslationRuleSet& working, std::string* reason = nullptr);

enum class ImportResult {
  kImported,
  kCannotOpen,     // the file cannot be read
  kInvalidFormat,  // does not begin with the root element's opening tag
  kNotARuleSet,    // no closing root tag, not well-formed, or another record
};

// Reads a rule file into `working` and then puts `working` into the line's
// set (emptied first). On success the line holds the file's values and
// rules in file order; on failure it holds what `working` held before.
ImportResult ImportRuleFile(const std::filesystem::path& path, CTranslationRuleSet& lineSet,
                            CTranslationRuleSet& working);

// Makes `target` a copy of `source`: its rules emptied, then every value
// and a copy of each rule in order.
void CopyRuleSet(CTranslationRuleSet& target, const CTranslationRuleSet& source);

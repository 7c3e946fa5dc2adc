/*
 * Moves a line's rule set between memory and rule files through a working copy. Export copies the
 * line's set into it and writes its XML with CR LF endings. Import parses into a fresh set and
 * copies that into the working set on success. It then copies the working set into the line in
 * every case.
 */
#include "console/state/rule_file_transfer.h"

#include "service/records/file_replace.h"
#include "service/records/message_framer.h"
#include "service/records/translation_rule_set.h"

namespace {

// Expected from the file's second character on, right after the first character of the root's
// opening tag.
constexpr std::string_view kRootName = "SerializableClass";

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  // Each LF gets a CR before it, so "a\nb" becomes "a\r\nb"; an existing CR is kept, giving CR CR
  // LF.
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

}  // namespace

void CopyRuleSet(CTranslationRuleSet& target, const CTranslationRuleSet& source) {
  target.TranslationRules.clear();
  target.copyFrom(source);
}

std::string RuleFileText(const CTranslationRuleSet& ruleSet) {
  return WithCrLf(ruleSet.toXML());
}

bool ExportRuleFile(const std::filesystem::path& path, const CTranslationRuleSet& lineSet,
                    CTranslationRuleSet& working, std::string* reason) {
  CopyRuleSet(working, lineSet);
  return ReplaceFileContent(path, RuleFileText(working), 0644, reason);
}

ImportResult ImportRuleFile(const std::filesystem::path& path, CTranslationRuleSet& lineSet,
                            CTranslationRuleSet& working) {
  ImportResult result = ImportResult::kImported;
  std::string text;
  if (!ReadFileContent(path, text)) {
    result = ImportResult::kCannotOpen;
  } else if (text.size() < 1 + kRootName.size() || text.compare(1, kRootName.size(), kRootName) != 0) {
    result = ImportResult::kInvalidFormat;
  } else if (std::size_t end = text.find(kMessageEndTag); end == std::string::npos) {
    result = ImportResult::kNotARuleSet;
  } else {
    // Anything after the closing tag is cut off before parsing.
    text.resize(end + kMessageEndTag.size());
    CTranslationRuleSet read;
    if (xmls::Serializable::getXMLClassName(text) != read.getClassName() || !read.fromXML(text)) {
      result = ImportResult::kNotARuleSet;
    } else {
      CopyRuleSet(working, read);
    }
  }
  // Runs on every outcome, so after a failure the line holds the previous working copy.
  CopyRuleSet(lineSet, working);
  return result;
}

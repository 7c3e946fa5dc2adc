#pragma once

// Small records shaped like the system's configuration records: members of
// every type, a nested record and a collection.

#include "common/xml/serializable.h"

namespace xmltest {

class CRule : public xmls::Serializable {
public:
  CRule() {
    setClassName("CRule");
    addMember("Pattern", &Pattern);
    addMember("Replacement", &Replacement);
  }
  xmls::xString Pattern;
  xmls::xString Replacement;
};

class CRuleSet : public xmls::Serializable {
public:
  CRuleSet() {
    setClassName("CRuleSet");
    addMember("Prefix", &Prefix);
  }
  xmls::xString Prefix;
};

class CLine : public xmls::Serializable {
public:
  CLine() {
    setClassName("CLine");
    addMember("LineName", &LineName);
    addMember("Port", &Port);
    addMember("Enabled", &Enabled);
    addMember("Updated", &Updated);
    addClass("RuleSet", &RuleSet);
    addCollection("Rules", &Rules);
  }
  xmls::xString LineName;
  xmls::xInt Port;
  xmls::xBool Enabled{true};
  xmls::xTime_t Updated;
  CRuleSet RuleSet;
  xmls::Collection<CRule> Rules;
};

class CEmpty : public xmls::Serializable {
public:
  CEmpty() { setClassName("CEmpty"); }
};

inline void addRule(CLine& line, const std::string& pattern, const std::string& replacement) {
  CRule* rule = line.Rules.newElement();
  rule->Pattern.set(pattern);
  rule->Replacement.set(replacement);
}

// A value in every field, so that any change shows.
inline void fillLine(CLine& line) {
  line.LineName.set("Office");
  line.Port.set(2000);
  line.Enabled.set(false);
  line.Updated.set(1700000000);
  line.RuleSet.Prefix.set("0");
  addRule(line, "^49", "0");
}

}  // namespace xmltest

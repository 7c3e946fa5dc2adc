// Writing and reading a record with a 20-element collection, each against
// the bare XML library doing the same print or parse of the same text, so
// the printed ratio is what the record layer adds.

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include <tinyxml2.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/xml/serializable.h"

namespace {

class CBenchRule : public xmls::Serializable {
public:
  CBenchRule() {
    setClassName("CBenchRule");
    addMember("Pattern", &Pattern);
    addMember("Replacement", &Replacement);
    addMember("Priority", &Priority);
    addMember("Active", &Active);
  }
  xmls::xString Pattern;
  xmls::xString Replacement;
  xmls::xInt Priority;
  xmls::xBool Active{true};
};

class CBenchLine : public xmls::Serializable {
public:
  CBenchLine() {
    setClassName("CBenchLine");
    addMember("LineName", &LineName);
    addMember("Port", &Port);
    addMember("Updated", &Updated);
    addCollection("Rules", &Rules);
  }
  xmls::xString LineName;
  xmls::xInt Port;
  xmls::xTime_t Updated;
  xmls::Collection<CBenchRule> Rules;
};

constexpr int kRuleCount = 20;

void fill(CBenchLine& line) {
  line.LineName.set("Office <main> & annex");
  line.Port.set(2000);
  line.Updated.set(1700000000);
  for (int i = 0; i < kRuleCount; ++i) {
    CBenchRule* rule = line.Rules.newElement();
    rule->Pattern.set("^0049" + std::to_string(i));
    rule->Replacement.set("0{citycode}" + std::to_string(i));
    rule->Priority.set(i);
  }
}

const std::string& sampleText() {
  static const std::string text = [] {
    CBenchLine line;
    fill(line);
    return line.toXML();
  }();
  return text;
}

void BM_PrintBaseline(benchmark::State& state) {
  tinyxml2::XMLDocument document;
  document.Parse(sampleText().c_str());
  for (auto _ : state) {
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    std::string text(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
    benchmark::DoNotOptimize(text);
  }
}

void BM_ToXML(benchmark::State& state) {
  CBenchLine line;
  fill(line);
  for (auto _ : state) {
    std::string text = line.toXML();
    benchmark::DoNotOptimize(text);
  }
}

void BM_ParseBaseline(benchmark::State& state) {
  const std::string& text = sampleText();
  for (auto _ : state) {
    tinyxml2::XMLDocument document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(document.RootElement());
  }
}

void BM_FromXML(benchmark::State& state) {
  const std::string& text = sampleText();
  CBenchLine line;
  for (auto _ : state) {
    // Reading appends, so each round starts from an empty list.
    line.Rules.clear();
    benchmark::DoNotOptimize(line.fromXML(text));
  }
}

BENCHMARK(BM_PrintBaseline);
BENCHMARK(BM_ToXML);
BENCHMARK(BM_ParseBaseline);
BENCHMARK(BM_FromXML);

// Keeps the CPU time per iteration of every run so main can print the
// ratios; CPU time suffers less than wall time on a shared machine.
}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWithRatios(argc, argv,
                                     {{"toXML", "BM_ToXML", "BM_PrintBaseline"},
                                      {"fromXML", "BM_FromXML", "BM_ParseBaseline"}});
}

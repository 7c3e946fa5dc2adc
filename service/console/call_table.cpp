/*
 * Formats one call as the console's two-column table. PrintCallTable reads the call's state record
 * and its handle, and writes each field through PutRow, which pads the label to a fixed column and
 * puts the value after a bar. Identifiers, names, flags and the line state are printed as text;
 * origin, reason and bearer mode are printed as decimal numbers.
 */
#include "service/console/call_table.h"

#include <sstream>
#include <string>

#include "service/console/console_text.h"

namespace {

// This is wider than every label used here (the longest, "CallFeature_Unhold", has 18 characters),
// so the bars of all rows line up.
constexpr std::size_t kLabelWidth = 20;
constexpr std::size_t kRuleWidth = 90;

void PutRow(std::ostream& out, const char* label, const std::string& value) {
  PutPadded(out, label, kLabelWidth);
  out << "| " << value << kConsoleLineEnd;
}

std::string HandleText(HCALL hCall) {
  std::ostringstream text;
  // The handle is printed twice: first as the stream prints it by default, then in hex. std::hex
  // changes only this local stream, so later numbers written to `out` stay decimal.
  text << hCall << " (0x" << std::hex << hCall << ")";
  return text.str();
}

}  // namespace

void PrintCallTable(std::ostream& out, const CTapiCall& call) {
  const CCallStateInfo& info = call.stateInfo;
  out << "Field                 Value" << kConsoleLineEnd;
  out << std::string(kRuleWidth, '-') << kConsoleLineEnd;
  PutRow(out, "AddressName", info.AddressName.get());
  PutRow(out, "CallID", info.CallID.get());
  PutRow(out, "hCall", HandleText(call.hCall));
  PutRow(out, "LineCallState", info.LineCallState.getText());
  PutRow(out, "Origin", std::to_string(info.Origin.get()));
  PutRow(out, "Reason", std::to_string(info.Reason.get()));
  PutRow(out, "BearerMode", std::to_string(info.BearerMode.get()));
  PutRow(out, "CallerID", info.CallerID.get());
  PutRow(out, "CallerIDName", info.CallerIDName.get());
  PutRow(out, "CalledID", info.CalledID.get());
  PutRow(out, "CalledIDName", info.CalledIDName.get());
  PutRow(out, "ConnectedID", info.ConnectedID.get());
  PutRow(out, "ConnectedIDName", info.ConnectedIDName.get());
  PutRow(out, "RedirectingID", info.RedirectingID.get());
  PutRow(out, "RedirectingIDName", info.RedirectingIDName.get());
  PutRow(out, "RedirectionID", info.RedirectionID.get());
  PutRow(out, "RedirectionIDName", info.RedirectionIDName.get());
  PutRow(out, "CallFeature_Answer", info.CallFeature_Answer.getText());
  PutRow(out, "CallFeature_Drop", info.CallFeature_Drop.getText());
  PutRow(out, "CallFeature_Hold", info.CallFeature_Hold.getText());
  PutRow(out, "CallFeature_Unhold", info.CallFeature_Unhold.getText());
  PutRow(out, "IgnoreCall", info.IgnoreCall.getText());
  out << kConsoleLineEnd;
}

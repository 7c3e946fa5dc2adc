/*
 * Prints the configured lines as a fixed-width table. Rows come from the stored line records, and
 * each live call count and device identifier is joined to a record by comparing the record's
 * address name with the ConsoleLine's name.
 */
#include "service/console/line_table.h"

#include <string>

#include "service/console/console_text.h"

namespace {

constexpr std::size_t kNameWidth = 36;
constexpr std::size_t kRuleWidth = 85;

void PutRule(std::ostream& out) { out << std::string(kRuleWidth, '-') << kConsoleLineEnd; }

}  // namespace

void PrintLineTable(std::ostream& out, const CServerConfiguration& config, const std::vector<ConsoleLine>& lines) {
  PutPadded(out, "Name", kNameWidth);
  out << "   LIS    " << " PIS   " << "  Monitor  " << " Owner    " << " Calls " << " ID " << kConsoleLineEnd;
  PutRule(out);
  for (std::size_t i = 0; i < config.TAPIAddresses.size(); ++i) {
    const CAddressSettings& record = config.TAPIAddresses.at(i);
    // Records of lines not currently installed get no row.
    if (!record.AddressCurrentlyInstalled.get()) continue;
    PutPadded(out, record.AddressName.get(), kNameWidth);
    out << " | ";
    PutPadded(out, record.LineActive.getText(), 5);
    out << " | ";
    PutPadded(out, record.LineOpen.get() ? "true" : "false", 5);
    // An inactive line's row ends after the first two flags. An active line with no open line of
    // its name ends after a bar with no count, and one with several shows each count and
    // identifier in turn.
    if (record.LineActive.get()) {
      out << " | ";
      PutPadded(out, record.LineMonitor.getText(), 7);
      out << " | ";
      PutPadded(out, record.LineOwner.getText(), 7);
      out << " | ";
      for (const ConsoleLine& line : lines) {
        if (line.name != record.AddressName.get()) continue;
        PutPadded(out, std::to_string(line.calls), 4);
        out << " | " << line.deviceId;
      }
    }
    out << kConsoleLineEnd;
  }
  PutRule(out);
  out << kConsoleLineEnd;
}

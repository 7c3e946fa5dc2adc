/*
 * Holds the lines page's rows, status text, connection protection and restart and unsent flags,
 * without widgets. Refresh builds rows from the installed lines in a configuration and matches
 * them by AddressName. LineOfRow maps a row back to its line by name, and ButtonsFor, ToggleActive
 * and MakePrimary act through it. Edits mark the configuration unsent. A toggle also marks a
 * restart as needed and cancels any pending request, so only a restart asked for after that change
 * clears the flag.
 */
#include "console/state/lines_page_state.h"

#include <algorithm>

#include "service/records/message_limit.h"
#include "service/records/server_configuration.h"

namespace {

LineImage ImageOf(const CServerConfiguration& configuration, const CAddressSettings& line) {
  // A line that is not open shows NotOpen even when it is the default line.
  if (!line.LineOpen.get()) {
    return LineImage::NotOpen;
  }
  return line.AddressName.get() == configuration.DefaultAddressName.get() ? LineImage::Primary : LineImage::Open;
}

std::string IdText(const std::string& id) {
  // Pads the id to two digits: "5" becomes "#05", "" becomes "#00" and "123" becomes "#123".
  return id.size() < 2 ? "#" + std::string(2 - id.size(), '0') + id : "#" + id;
}

}  // namespace

void LinesPageState::OnConnected(bool isProtected) {
  // Clears the rows of an earlier connection, including the "not connected" row.
  m_rows.clear();
  m_status = Text(TextId::StatusConnected, m_texts);
  m_protection = isProtected ? ConnectionProtection::Protected : ConnectionProtection::NotProtected;
}

void LinesPageState::OnConnectionFailed() {
  // The single row has an empty status and an empty id.
  m_rows.assign(1, LineRow{LineImage::NotConnected, Text(TextId::NotConnectedRow, m_texts), "", ""});
  m_status = Text(TextId::StatusUnreachable, m_texts);
  m_protection = ConnectionProtection::None;
}

std::string LinesPageState::ProtectionText(TextSet texts) const {
  switch (m_protection) {
    case ConnectionProtection::Protected:
      return Text(TextId::ConnectionProtected, texts);
    case ConnectionProtection::NotProtected:
      return Text(TextId::ConnectionNotProtected, texts);
    case ConnectionProtection::None:
      break;
  }
  return {};
}

void LinesPageState::OnApplying() {
  m_status = Text(TextId::StatusApplying, m_texts);
}

void LinesPageState::OnServerConfiguration(const CServerConfiguration& configuration, bool restartCarriedOut) {
  Refresh(configuration);
  // Both flags are needed because ToggleActive clears m_restartRequested, so an answer to a
  // restart asked for before a later change leaves the restart flag set.
  if (restartCarriedOut && m_restartRequested) {
    m_restartNeeded = false;
    m_restartRequested = false;
  }
  m_status.clear();
}

void LinesPageState::OnRestartRequested() {
  m_restartRequested = true;
}

void LinesPageState::Refresh(const CServerConfiguration& configuration) {
  for (std::size_t i = 0; i < configuration.TAPIAddresses.size(); ++i) {
    const CAddressSettings& line = configuration.TAPIAddresses.at(i);
    // Lines that are not installed are skipped. Refresh never removes rows, so a line that
    // disappeared keeps its row until OnConnected or OnConnectionFailed rebuilds the list.
    if (!line.AddressCurrentlyInstalled.get()) {
      continue;
    }
    LineRow row{ImageOf(configuration, line), line.AddressName.get(), Text(line.LineActive.get() ? TextId::LineActive : TextId::LineInactive, m_texts),
                IdText(line.TAPIAddressIDInfo.get())};
    auto existing = std::find_if(m_rows.begin(), m_rows.end(), [&](const LineRow& r) {
      return r.image != LineImage::NotConnected && r.name == row.name;
    });
    if (existing != m_rows.end()) {
      *existing = row;
    } else {
      m_rows.push_back(row);
    }
  }
}

CAddressSettings* LinesPageState::LineOfRow(CServerConfiguration& configuration, const LineRow* row) {
  if (row == nullptr || row->image == LineImage::NotConnected) {
    return nullptr;
  }
  // Looked up by name, so a row still finds its line after a received configuration has replaced
  // the list.
  return configuration.getAddressQuiet(row->name);
}

CAddressSettings* LinesPageState::LineOfRow(CServerConfiguration& configuration, int row) const {
  // A row of -1 (no selection) or one past the end gives nullptr.
  if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) {
    return nullptr;
  }
  return LineOfRow(configuration, &m_rows[static_cast<std::size_t>(row)]);
}

LineButtons LinesPageState::ButtonsFor(CServerConfiguration& configuration, int row, TextSet texts) const {
  LineButtons buttons;
  buttons.activateText = Text(TextId::ButtonDeactivate, texts);
  const CAddressSettings* line = LineOfRow(configuration, row);
  if (line == nullptr) {
    // Nothing selected, or no service: nothing a button could act on.
    return buttons;
  }
  const bool active = line->LineActive.get();
  const bool primary = line->AddressName.get() == configuration.DefaultAddressName.get();
  buttons.activateText = Text(active ? TextId::ButtonDeactivate : TextId::ButtonActivate, texts);
  // The primary line cannot be toggled. Making a line primary needs it to be open and active.
  buttons.activateEnabled = !primary;
  buttons.primaryEnabled = line->LineOpen.get() && active;
  buttons.propertiesEnabled = true;
  return buttons;
}

bool LinesPageState::ToggleActive(CServerConfiguration& configuration, int row) {
  CAddressSettings* line = LineOfRow(configuration, row);
  if (line == nullptr) {
    return false;
  }
  line->LineActive.set(!line->LineActive.get());
  // Any earlier restart request does not cover this change, so the request is cleared.
  m_restartNeeded = true;
  m_unsent = true;
  m_restartRequested = false;
  Refresh(configuration);
  return true;
}

bool LinesPageState::MakePrimary(CServerConfiguration& configuration, int row) {
  CAddressSettings* line = LineOfRow(configuration, row);
  if (line == nullptr) {
    return false;
  }
  configuration.DefaultAddressName.set(line->AddressName.get());
  // The new primary line is made active, but no restart is marked as needed.
  line->LineActive.set(true);
  m_unsent = true;
  Refresh(configuration);
  return true;
}

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/state/text_set.h"

class CAddressSettings;
class CServerConfiguration;

// Whether the connection to the service runs TLS; None while there is no
// connection.
enum class ConnectionProtection { None, Protected, NotProtected };

// Images of the line list, in the image list's order.
enum class LineImage { NotOpen = 0, Open = 1, Primary = 2, NotConnected = 3 };

// One row of the line list. A row names its line by AddressName; the
// "not connected" row names none.
struct LineRow {
  LineImage image = LineImage::NotOpen;
  std::string name;
  std::string status;
  std::string id;
};

// What the buttons of the lines page offer for the selected row.
struct LineButtons {
  std::string activateText;
  bool activateEnabled = false;
  bool primaryEnabled = false;
  bool propertiesEnabled = false;
};

// The state of the lines page without its widgets: the rows, the status
// text, the restart-needed flag and what the buttons do to the console's
// configuration. The caller holds the configuration's lock during each call.
// One thread (the window's) uses it.
class LinesPageState {
 public:
  // Rows and status speak `texts`, the language of the window that shows
  // them.
  explicit LinesPageState(TextSet texts) : m_texts(texts) {}

  // A connection came up, with TLS or without: no rows until the
  // configuration arrives.
  void OnConnected(bool isProtected);
  // No service: one "not connected" row.
  void OnConnectionFailed();
  // "Übernehmen" was pressed while connected.
  void OnApplying();
  // A configuration arrived: rows of installed lines are updated by name or
  // appended and the status hidden. The restart flag stays until the
  // configuration is the service's answer after the restart this page
  // asked for (`restartCarriedOut`) and no line changed since the request:
  // an echo of a sent configuration is no restart.
  void OnServerConfiguration(const CServerConfiguration& configuration, bool restartCarriedOut);
  // The restart was asked for; it covers the line changes made so far.
  void OnRestartRequested();

  const std::vector<LineRow>& Rows() const { return m_rows; }
  const std::string& StatusText() const { return m_status; }
  bool StatusVisible() const { return !m_status.empty(); }
  bool RestartNeeded() const { return m_restartNeeded; }
  // Changes made here that were not sent to the service yet; closing the
  // window asks about them.
  bool UnsentChanges() const { return m_unsent; }
  // A line's settings were edited in a dialog that did not send them.
  void OnLineEdited() { m_unsent = true; }
  // The configuration went to the service.
  void OnSent() { m_unsent = false; }
  ConnectionProtection Protection() const { return m_protection; }
  // What the window title adds about the connection; empty without one.
  std::string ProtectionText(TextSet texts) const;

  // The line a row shows, or nullptr (no such row, the "not connected" row,
  // or a line the configuration no longer has).
  static CAddressSettings* LineOfRow(CServerConfiguration& configuration, const LineRow* row);
  CAddressSettings* LineOfRow(CServerConfiguration& configuration, int row) const;

  // Button states for `row`; with no line selected (-1, or the "not
  // connected" row) none is enabled.
  LineButtons ButtonsFor(CServerConfiguration& configuration, int row, TextSet texts) const;

  // "Deaktivieren"/"Aktivieren": false when the row shows no line.
  bool ToggleActive(CServerConfiguration& configuration, int row);
  // "Primäre Leitung": false when the row shows no line.
  bool MakePrimary(CServerConfiguration& configuration, int row);

 private:
  void Refresh(const CServerConfiguration& configuration);

  TextSet m_texts;
  std::vector<LineRow> m_rows;
  std::string m_status;  // empty: hidden
  bool m_restartNeeded = false;
  bool m_restartRequested = false;  // for every change behind m_restartNeeded
  bool m_unsent = false;
  ConnectionProtection m_protection = ConnectionProtection::None;
};

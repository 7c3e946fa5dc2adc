#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "provider_ui/discovered_device.h"
#include "provider_ui/ui_text.h"

class LineConfiguration;

// The name of the event signalled after lines were saved, as a notice to
// other processes that the line configuration changed.
inline constexpr const char* kNewLineEventName = "Global\\QUORVANTA_NEWLINE";

// The state and rules of the phone list dialog, without widgets: one row
// per line, each owning the line's configuration from load until the rows
// are saved or thrown away; the selection; saving with the line count.
class PhoneListState {
 public:
  // Loads "NumLines" lines from the registry.
  PhoneListState();
  ~PhoneListState();
  PhoneListState(const PhoneListState&) = delete;
  PhoneListState& operator=(const PhoneListState&) = delete;

  void Load();

  int rowCount() const { return static_cast<int>(m_rows.size()); }
  int loadCount() const { return m_loadCount; }
  LineConfiguration& row(int index) { return *m_rows[static_cast<std::size_t>(index)]; }
  const LineConfiguration& row(int index) const { return *m_rows[static_cast<std::size_t>(index)]; }

  // -1 for no selection.
  void Select(int row);
  int selected() const { return m_selected; }
  bool EditEnabled() const { return m_selected >= 0; }
  bool RemoveEnabled() const { return m_selected >= 0; }

  // A new line with the next number for `device` (applied in `language`),
  // selected; its row index.
  int AddDevice(const DiscoveredDevice& device, Language language);
  // Removes the selected row; the row that moved into its place, or the new
  // last one, is selected. Nothing without a selection.
  void RemoveSelected();

  // Writes "NumLines" and every row as line <row index> in one transaction,
  // then signals kNewLineEventName. False (traced) when the store refused.
  bool Save();
  // What the user is told after OK saved the rows: nothing when no line
  // came or went; that the telephony host takes the change by itself; or,
  // for added lines the host can offer only after a restart (see
  // AddedLinesWaitForHostRestart), the offer to restart that host. Changed
  // settings of a line need no notice: its provider reads them when the
  // line opens and before each call.
  enum class SavedNotice { kNone, kTakenByHost, kOfferHostRestart };
  SavedNotice NoticeAfterSave() const;

  // The language box: saves, stores "Language", reloads the rows.
  bool ChangeLanguage(Language language);

 private:
  std::vector<std::unique_ptr<LineConfiguration>> m_rows;
  int m_loadCount = 0;
  int m_selected = -1;
  bool m_added = false;    // a row was added since the first load
  bool m_removed = false;  // a loaded or added row was removed
};

/*
 * Holds the phone list dialog's rows as owned LineConfiguration objects, loaded from the NumLines
 * count, and tracks the selection and whether rows were added or removed. Save renumbers rows to
 * their index, writes everything in one store transaction and signals other processes.
 * NoticeAfterSave then compares the row count with the load count to choose the message.
 */
#include "provider_ui/phone_list_state.h"

#include "common/config_store.h"
#include "common/trace_log.h"
#include "platform/named_event.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/line_configuration.h"
#include "provider_ui/device_application.h"
#include "provider_ui/host_restart.h"

PhoneListState::PhoneListState() {
  Load();
}

PhoneListState::~PhoneListState() = default;

void PhoneListState::Load() {
  m_rows.clear();
  const uint32_t lines = readConfigDWORD(ProviderKeyPath(), "NumLines", 0);
  for (uint32_t index = 0; index < lines; ++index) {
    auto config = std::make_unique<LineConfiguration>(index);
    config->LoadFromRegistry();
    m_rows.push_back(std::move(config));
  }
  // m_loadCount is the baseline for NoticeAfterSave; ChangeLanguage restores it after its own
  // reload.
  m_loadCount = rowCount();
  m_selected = -1;
}

void PhoneListState::Select(int row) {
  m_selected = (row >= 0 && row < rowCount()) ? row : -1;
}

int PhoneListState::AddDevice(const DiscoveredDevice& device, Language language) {
  // The new line number is the current row count, so it matches the row's index until an earlier
  // row is removed.
  auto config = std::make_unique<LineConfiguration>(static_cast<uint32_t>(rowCount()));
  ApplyDeviceToLine(device, language, config.get());
  m_rows.push_back(std::move(config));
  m_added = true;
  m_selected = rowCount() - 1;
  return m_selected;
}

void PhoneListState::RemoveSelected() {
  if (m_selected < 0) return;
  m_rows.erase(m_rows.begin() + m_selected);
  m_removed = true;
  // Removing the last row moves the selection up one; removing the only row leaves -1.
  if (m_selected >= rowCount()) m_selected = rowCount() - 1;
}

bool PhoneListState::Save() {
  FunctionTrace trace("PhoneListState::Save()");
  // A row keeps its line number only while no row before it was removed.
  for (int index = 0; index < rowCount(); ++index) {
    if (m_rows[static_cast<std::size_t>(index)]->getInternalLineID() == static_cast<uint32_t>(index)) continue;
    auto moved = std::make_unique<LineConfiguration>(static_cast<uint32_t>(index));
    moved->CopySettingsFrom(*m_rows[static_cast<std::size_t>(index)]);
    m_rows[static_cast<std::size_t>(index)] = std::move(moved);
  }
  platform::RegistryStore store;
  uint32_t result = platform::kErrorSuccess;
  const uint32_t error = store.WriteTransaction([&] {
    result = store.SetDword(ProviderKeyPath(), "NumLines", static_cast<uint32_t>(rowCount()));
    for (const auto& row : m_rows) {
      // The first failing write stops all further writes, and its error becomes the value the
      // transaction callback returns.
      if (result != platform::kErrorSuccess) break;
      result = row->SaveToStore(store);
    }
    return result;
  });
  if (error != platform::kErrorSuccess) {
    TraceStream(ERROR) << "PhoneListState::Save(): the lines were not saved: " << error << std::endl;
    return false;
  }
  platform::NamedEvent event;
  if (event.Create(kNewLineEventName, platform::EventReset::kManual, false) == platform::kErrorSuccess) {
    event.Set();
  } else {
    TraceStream(WARNING) << "PhoneListState::Save(): cannot signal " << kNewLineEventName << std::endl;
  }
  return true;
}

PhoneListState::SavedNotice PhoneListState::NoticeAfterSave() const {
  if (!m_added && !m_removed) return SavedNotice::kNone;
  // A line added and removed again before OK leaves nothing new to number.
  if (rowCount() > m_loadCount && AddedLinesWaitForHostRestart()) return SavedNotice::kOfferHostRestart;
  return SavedNotice::kTakenByHost;
}

bool PhoneListState::ChangeLanguage(Language language) {
  const bool saved = Save();
  writeConfigInt("Language", static_cast<uint32_t>(language));
  // Lines added or removed before the change still call for the notice.
  const int loadCount = m_loadCount;
  Load();
  m_loadCount = loadCount;
  return saved;
}

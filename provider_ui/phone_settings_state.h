#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "provider_ui/ui_text.h"

class LineConfiguration;

// The input fields of the phone settings dialog.
enum class SettingsField {
  kName, kNumber, kPin, kInPrefix, kOutPrefix, kCloudId, kModeField, kParameter, kComPort, kPort
};

// Why OK keeps the dialog open: the message (with the caption
// kConnectionSettings) and the field that gets the focus.
struct SettingsProblem {
  TextId message;
  SettingsField focus;
};

// Which controls a connection mode shows.
struct ModeLayout {
  TextId modeFieldLabel = TextId::kCloudId;
  bool modeFieldVisible = true;
  bool comPortVisible = false;
  bool pinVisible = true;
  TextId pinLabel = TextId::kPin;  // the PIN row becomes "Parameter:" in Start App
  bool parameterVisible = false;
  bool runAsUserVisible = false;
  bool helpVisible = false;
  bool autodetectVisible = false;
  bool testVisible = false;
  bool fallbackVisible = false;
  bool portVisible = false;          // WLAN: the phone app's TCP port
  bool noSerialPortVisible = false;  // Bluetooth with no serial port: how to bind one
};

// The state and rules of the phone settings dialog, without widgets: the
// fields as typed, the connection mode and what it shows, the validation of
// OK and what OK writes into the line's configuration.
class PhoneSettingsState {
 public:
  // The fields of `config`; `comPorts` are the numbers of the installed
  // serial ports, which the COM-port box offers. The line's own port is
  // kept and offered even when it is absent now (a phone not bound yet).
  PhoneSettingsState(const LineConfiguration& config, std::vector<uint32_t> comPorts);

  // Characters a field takes (the mode field takes more in Start App).
  static std::size_t MaxLength(SettingsField field, int mode);

  // Any field but the mode and the COM port; cut to MaxLength.
  void Set(SettingsField field, std::string text);
  const std::string& Get(SettingsField field) const;
  bool cloudFallback() const { return m_cloudFallback; }
  void SetCloudFallback(bool on) { m_cloudFallback = on; }
  bool runAsUser() const { return m_runAsUser; }
  void SetRunAsUser(bool on) { m_runAsUser = on; }
  const std::vector<uint32_t>& comPorts() const { return m_comPorts; }
  // What the COM-port box lists: comPorts() and the line's absent port.
  std::vector<uint32_t> ComPortChoices() const;
  bool ComPortAbsent(uint32_t port) const;
  std::optional<uint32_t> comPort() const { return m_comPort; }
  // A port of ComPortChoices(), or nullopt for none.
  void SetComPort(std::optional<uint32_t> port);

  // The mode: 0 to 3 as the mode box lists them, and BluetoothHFP (4) only
  // for a line that has it (the hands-free bridge's line). Switching shows
  // what the mode field held for the new mode, and a name that ends in the
  // old mode's name ("Pixel 7 Bluetooth") ends in the new one's.
  int mode() const { return m_mode; }
  std::vector<int> ModeChoices() const;
  void SetMode(int mode);
  ModeLayout Layout() const;
  bool CloudIdEnabled() const { return m_cloudFallback; }

  // The first reason OK must not close the dialog, in the order the user is
  // told them; nullopt when the fields are complete.
  std::optional<SettingsProblem> Validate() const;
  // Writes the fields into `config` (OK, or the connection test's copy).
  void ApplyTo(LineConfiguration* config) const;

  // Shows `config` afresh (after the autodetect wizard applied a device).
  void Load(const LineConfiguration& config);

 private:
  std::string& ModeText(int mode);

  int m_mode = 1;
  std::map<SettingsField, std::string> m_fields;
  std::map<int, std::string> m_modeTexts;  // the mode field's text per mode
  bool m_cloudFallback = true;
  bool m_runAsUser = false;
  std::vector<uint32_t> m_comPorts;
  std::optional<uint32_t> m_comPort;
  std::optional<uint32_t> m_keptComPort;  // the line's port when it is not installed now
  int m_loadedMode = 1;
};

#pragma once

#include <string>

// The texts of the provider's configuration interface in its two languages.
// Every text a window shows comes from here, looked up when it is shown.

enum class TextId {
  // Phone list and general.
  kProductName, kOk, kCancel, kGerman, kEnglish, kLanguage, kRegisteredPhones, kConnectNewDevice, kSettings,
  kRemoveDevice, kAdvanced, kApply, kHostRestartCaption, kLinesTakenByHost, kHostRestartQuestion, kHostRestartFailed, kVersion, kAboutCaption, kAboutButton,
  kFeedback,
  // Phone settings and connection test.
  kPhoneSettingsCaption, kTapiLine, kConnection, kPhoneNumberSettings, kPhoneName, kConnectionMode, kIpHostname,
  kPhoneNumber, kComPort, kCloudId, kApplication, kParameter, kAutodetect, kTestConnection, kHelp, kPrefix,
  kModeCloud, kModeWlan, kModeBluetooth, kModeStartApp, kConnectionSettings, kPinNotSet, kPhoneNameNotSet,
  kSelectComPort, kCloudIdNotSet, kCloudFallback, kPin, kRunInUserContext, kTestCaption, kTestNumber, kDial,
  kClose, kCloudIdNotFound, kMessageSent, kHelpText, kTestResultCaption, kEnterValidNumber, kModeBluetoothHandsfree,
  kPort, kAddressNotSet, kPortInvalid, kComPortAbsent, kNoSerialPort,
  // Autodetect wizard and PIN dialog.
  kInstallNewDevice, kSelectConnection, kWifiNetworkHint, kWifiOpenAppHint, kBluetoothProfile, kBluetoothPairedHint,
  kStartDiscovery, kWizardConnectionTest, kResultHint, kDetectedDevices, kBack, kNext, kFinish, kAddManually,
  kSelect, kScanning, kDevicesFound, kNoDevice, kDeviceColumn, kPinCaption, kWrongPin, kInformation,
  kWizardWifi,
};

enum class Language { kEnglish = 0, kGerman = 1 };

// The language of the "Language" value of the provider key: any non-zero
// value German, 0 or none English.
Language CurrentLanguage();

// The text in `language` (UTF-8).
std::string UiText(TextId id, Language language);

// The text in the current language, read afresh.
std::string UiText(TextId id);

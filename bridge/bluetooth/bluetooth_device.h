#pragma once

#include <QString>

// A local adapter ("radio") and the stack it belongs to.
struct BluetoothRadio {
  int Api = 0;      // see RadioStackName
  QString Name;     // the adapter's name as the stack reports it
  QString Address;  // "AA:BB:CC:DD:EE:FF"
};

// A remote device found by a search.
struct BluetoothDevice {
  QString Address;
  QString Name;
};

// Stack codes of BluetoothRadio::Api.
inline constexpr int kRadioApiBlueSoleil = 0;
inline constexpr int kRadioApiMicrosoft = 1;
inline constexpr int kRadioApiToshiba = 2;
inline constexpr int kRadioApiWidComm = 3;
inline constexpr int kRadioApiBlueZ = 4;

// "BlueSoleil", "Microsoft", "Toshiba", "WidComm", "BlueZ" or "Unknown".
QString RadioStackName(int api);

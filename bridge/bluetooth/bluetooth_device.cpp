/*
 * Maps a BluetoothRadio::Api stack code to its display name; any code outside the five kRadioApi
 * constants, such as 5 or -1, gives "Unknown".
 */
#include "bridge/bluetooth/bluetooth_device.h"

QString RadioStackName(int api) {
  switch (api) {
    case kRadioApiBlueSoleil: return QStringLiteral("BlueSoleil");
    case kRadioApiMicrosoft: return QStringLiteral("Microsoft");
    case kRadioApiToshiba: return QStringLiteral("Toshiba");
    case kRadioApiWidComm: return QStringLiteral("WidComm");
    case kRadioApiBlueZ: return QStringLiteral("BlueZ");
    default: return QStringLiteral("Unknown");
  }
}

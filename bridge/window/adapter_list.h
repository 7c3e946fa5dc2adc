#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "bridge/bluetooth/bluetooth_device.h"

// The adapter combo box's content: one line per radio ("BlueZ hci-name
// AA:BB:..."), the one whose address is the stored AdapterAddress selected
// (-1 when none is), and the status text for an empty list.
struct AdapterList {
  QStringList lines;
  int selected = -1;
  QString statusText;  // "Kein Bluetooth Adapter gefunden" when there is none

  static AdapterList From(const std::vector<BluetoothRadio>& radios, const QString& adapterAddress);
};

/*
 * Builds the adapter combo's lines from the radios and selects the one whose address matches the
 * stored address.
 */
#include "bridge/window/adapter_list.h"

AdapterList AdapterList::From(const std::vector<BluetoothRadio>& radios, const QString& adapterAddress) {
  AdapterList list;
  for (const BluetoothRadio& radio : radios) {
    // The match ignores case. The index is taken before appending, so it is this radio's line; a
    // later match replaces it, and no match leaves -1.
    if (!adapterAddress.isEmpty() && radio.Address.compare(adapterAddress, Qt::CaseInsensitive) == 0) {
      list.selected = static_cast<int>(list.lines.size());
    }
    list.lines << RadioStackName(radio.Api) + QLatin1Char(' ') + radio.Name + QLatin1Char(' ') + radio.Address;
  }
  // Nothing stored yet: the first adapter, the one a connection would use.
  if (adapterAddress.isEmpty() && !radios.empty()) list.selected = 0;
  if (radios.empty()) list.statusText = QStringLiteral("Kein Bluetooth Adapter gefunden");
  return list;
}

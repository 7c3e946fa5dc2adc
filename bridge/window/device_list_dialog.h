#pragma once

#include <vector>

#include <QDialog>
#include <QTreeWidget>

#include "bridge/bluetooth/bluetooth_device.h"

// "Gerät hinzufügen": the devices a search found; "Verbinden" accepts with
// the selected one, and without a selection asks for one.
class DeviceListDialog : public QDialog {
  Q_OBJECT

 public:
  DeviceListDialog(const std::vector<BluetoothDevice>& devices, QWidget* parent = nullptr);
  // The chosen device once accepted.
  BluetoothDevice Chosen() const { return m_chosen; }
  QTreeWidget* list() { return m_list; }

 private:
  void OnConnect();

  QTreeWidget* m_list;
  BluetoothDevice m_chosen;
};

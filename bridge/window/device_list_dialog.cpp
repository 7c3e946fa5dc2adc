/*
 * Lists the found devices in a two-column tree. The connect button keeps the selected row as the
 * chosen device and accepts; the cancel button rejects.
 */
#include "bridge/window/device_list_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

DeviceListDialog::DeviceListDialog(const std::vector<BluetoothDevice>& devices, QWidget* parent)
    : QDialog(parent), m_list(new QTreeWidget(this)) {
  setWindowTitle(QStringLiteral("Gerät hinzufügen"));
  m_list->setHeaderLabels({QStringLiteral("Adresse"), QStringLiteral("Bezeichnung")});
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setColumnWidth(0, 160);
  m_list->setColumnWidth(1, 220);
  // Each item is created with the tree as its parent, so the tree owns it. Its columns hold the
  // address, then the name, which is the order OnConnect reads them back in.
  for (const BluetoothDevice& device : devices) new QTreeWidgetItem(m_list, {device.Address, device.Name});
  auto* connectButton = new QPushButton(QStringLiteral("Verbinden"), this);
  auto* cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
  connect(connectButton, &QPushButton::clicked, this, &DeviceListDialog::OnConnect);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(connectButton);
  buttons->addWidget(cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list);
  layout->addLayout(buttons);
  resize(420, 260);
}

void DeviceListDialog::OnConnect() {
  QTreeWidgetItem* item = m_list->currentItem();
  // A current item can exist without being selected, so both are checked before the dialog
  // accepts.
  if (item == nullptr || !item->isSelected()) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("Bitte wählen Sie ein Bluetooth Gerät!"));
    return;
  }
  // The choice is stored before accept() so that handlers of accepted can already read Chosen().
  m_chosen = {item->text(0), item->text(1)};
  accept();
}

#pragma once

#include <QDialog>

#include "provider_ui/discovered_device.h"

class QLineEdit;

// Asks for the PIN of a discovered phone and checks it against the phone's
// PIN hash; a wrong PIN is said so and keeps the dialog open. On OK the PIN
// is in device().
class PinDialog : public QDialog {
 public:
  PinDialog(const DiscoveredDevice& device, QWidget* parent);
  const DiscoveredDevice& device() const { return m_device; }

 private:
  void OnOk();

  DiscoveredDevice m_device;
  QLineEdit* m_pin;
};

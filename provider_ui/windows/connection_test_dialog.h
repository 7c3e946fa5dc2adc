#pragma once

#include <QDialog>

class LineConfiguration;

// Sends a dial request to a Cloud line's phone through the cloud push and
// shows the push service's answer. `config` must outlive the dialog.
class ConnectionTestDialog : public QDialog {
 public:
  ConnectionTestDialog(const LineConfiguration& config, QWidget* parent);

 private:
  const LineConfiguration& m_config;
};

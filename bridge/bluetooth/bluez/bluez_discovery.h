#pragma once

#include <functional>
#include <set>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include "bridge/bluetooth/bluetooth_device.h"

// One device search on a BlueZ adapter: starts discovery, notes every device
// that shows itself meanwhile (a new device object, or a known one whose
// signal strength is reported), stops after the given time and reports
// those devices with their current names. Lives on the window thread.
class BluezDiscovery : public QObject {
  Q_OBJECT

 public:
  using Started = std::function<void()>;
  using Complete = std::function<void(const std::vector<BluetoothDevice>& devices, int error)>;

  BluezDiscovery(QDBusConnection bus, QString adapterPath, Started onStarted, Complete onComplete);
  ~BluezDiscovery() override;

  void Start(int seconds);
  bool Running() const { return m_running; }
  // Stops at once, reporting nothing.
  void Cancel();

 private slots:
  void OnInterfacesAdded(const QDBusMessage& message);
  void OnPropertiesChanged(const QDBusMessage& message);

 private:
  void Finish();
  void CallAdapter(const char* method, const QVariantList& args, std::function<void(const QDBusMessage&)> onReply);

  QDBusConnection m_bus;
  const QString m_adapterPath;
  Started m_onStarted;
  Complete m_onComplete;
  QTimer m_timer;
  std::set<QString> m_seen;  // device paths that showed themselves
  bool m_running = false;
};

#pragma once

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "provider_ui/discovered_device.h"

class BluetoothDiscovery;
class UdpDiscoveryListener;

// One device search as the wizard runs it, on the window thread: the
// reader of the kind (its thread reports every device through a queued call
// to `context`, never touching a widget) and the progress, which advances
// every kStepMs: a WiFi search ends after kWifiSteps steps, a Bluetooth
// search when its probes are done. The end (by time, or Shutdown) reports
// `ended` once.
class DiscoverySession {
 public:
  static constexpr int kStepMs = 100;
  static constexpr int kWifiSteps = 99;

  using Found = std::function<void(const DiscoveredDevice& device)>;
  using Progress = std::function<void(int step)>;
  using Ended = std::function<void()>;

  // All three are called on `context`'s thread, which must be this one.
  DiscoverySession(QObject* context, Found found, Progress progress, Ended ended);
  ~DiscoverySession();
  DiscoverySession(const DiscoverySession&) = delete;
  DiscoverySession& operator=(const DiscoverySession&) = delete;

  void Start(int kind);
  // Ends a running search and reports `ended`; nothing when none runs.
  void Shutdown();
  bool running() const { return m_running; }

 private:
  void Step();
  void ReportFound(const DiscoveredDevice& device);

  QPointer<QObject> m_context;
  Found m_found;
  Progress m_progress;
  Ended m_ended;
  QTimer m_timer;
  int m_kind = kDeviceKindWifi;
  int m_step = 0;
  bool m_running = false;
  bool m_bluetoothDone = false;
  std::unique_ptr<UdpDiscoveryListener> m_wifi;
  std::unique_ptr<BluetoothDiscovery> m_bluetooth;
};

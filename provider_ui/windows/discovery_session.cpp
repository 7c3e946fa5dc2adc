/*
 * Runs one device search at a time. Start creates the reader for the kind and starts the timer;
 * Step advances the progress on each tick and ends the search when it is over; Shutdown destroys
 * the readers and reports the end. Readers report from their own threads, and ReportFound queues
 * each device to the context object's thread.
 */
#include "provider_ui/windows/discovery_session.h"

#include <QMetaObject>

#include "common/trace_log.h"
#include "provider_ui/bluetooth_discovery.h"
#include "provider_ui/discovery_cipher.h"
#include "provider_ui/udp_discovery_listener.h"

DiscoverySession::DiscoverySession(QObject* context, Found found, Progress progress, Ended ended)
    : m_context(context), m_found(std::move(found)), m_progress(std::move(progress)), m_ended(std::move(ended)) {
  m_timer.setInterval(kStepMs);
  // The timer's slot runs on context's thread, and Qt drops the connection when context is
  // destroyed.
  QObject::connect(&m_timer, &QTimer::timeout, context, [this] { Step(); });
}

DiscoverySession::~DiscoverySession() {
  m_timer.stop();
  m_wifi.reset();
  m_bluetooth.reset();
}

void DiscoverySession::ReportFound(const DiscoveredDevice& device) {
  // Called on a reader thread: hand the record over to the window thread.
  QMetaObject::invokeMethod(
      m_context.data(), [this, device] { if (m_running) m_found(device); }, Qt::QueuedConnection);
}

void DiscoverySession::Start(int kind) {
  // A second Start while a search runs is ignored, so the readers and the step count are not
  // reset.
  if (m_running) return;
  m_kind = kind;
  m_step = 0;
  m_bluetoothDone = false;
  m_running = true;
  if (kind == kDeviceKindBluetooth) {
    m_bluetooth = std::make_unique<BluetoothDiscovery>();
    const bool started = m_bluetooth->Start([this](const DiscoveredDevice& device) { ReportFound(device); },
                                            [this] {
                                              QMetaObject::invokeMethod(
                                                  m_context.data(), [this] { m_bluetoothDone = true; },
                                                  Qt::QueuedConnection);
                                            });
    // A Bluetooth search that cannot start counts as done at once, so the first tick ends it.
    if (!started) m_bluetoothDone = true;
  } else {
    m_wifi = std::make_unique<UdpDiscoveryListener>(LoadDiscoverySettings());
    // A port that cannot be bound leaves the search to run out empty.
    m_wifi->Start([this](const DiscoveredDevice& device) { ReportFound(device); });
  }
  TraceStream(INFO) << "StartProgressbarThread(): Thread successfully started" << std::endl;
  m_timer.start();
}

void DiscoverySession::Step() {
  ++m_step;
  m_progress(m_step);
  // A WiFi search ends on step 99, about 9.9 seconds after Start at 100 ms per step.
  const bool over = m_kind == kDeviceKindBluetooth ? m_bluetoothDone : m_step >= kWifiSteps;
  if (over) {
    TraceStream(INFO) << "ProgressbarThreadProc():  Loop ended" << std::endl;
    Shutdown();
  }
}

void DiscoverySession::Shutdown() {
  // The guard makes m_ended fire once per search, whether the end comes from Step or from the
  // window.
  if (!m_running) return;
  m_timer.stop();
  // Both stop their threads before they return: nothing is reported after.
  m_wifi.reset();
  m_bluetooth.reset();
  m_running = false;
  TraceStream(INFO) << "ShutdownDiscovery(): DONE" << std::endl;
  // m_ended runs last, after m_running is false, so the callback sees the session idle and can
  // start a new search.
  m_ended();
}

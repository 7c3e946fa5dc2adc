/*
 * Runs the Bluetooth search on a worker thread: one serial probe per installed COM port, polled
 * until all finish or a stop is signalled, then interrupted, waited for, and each port's received
 * text passed to an AnnouncementHandler. Start and Stop share a heap Shared block whose mutex and
 * stopping flag decide whether results are reported. Stop must come from another thread, since it
 * waits for the worker to end.
 */
#include "provider_ui/bluetooth_discovery.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "provider_ui/serial_port_probe.h"
#include "provider_ui/serial_ports.h"


struct BluetoothDiscovery::Shared {
  std::mutex mutex;       // held while reporting, so Stop can wait it out
  bool stopping = false;  // under mutex
  AnnouncementHandler::Found found;
  std::function<void()> done;
};

BluetoothDiscovery::~BluetoothDiscovery() {
  Stop();
}

bool BluetoothDiscovery::Start(AnnouncementHandler::Found found, std::function<void()> done) {
  FunctionTrace trace("StartBluetoothDiscoveryThread()");
  // The thread lambda holds its own reference to Shared, so the block stays valid for the thread
  // even after Stop drops m_shared.
  auto shared = std::make_shared<Shared>();
  shared->found = std::move(found);
  shared->done = std::move(done);
  const uint32_t error =
      m_thread.Start([shared](const platform::StopSignal& stop) { ReadBluetoothDataThreadProc(shared, stop); });
  if (error != 0) {
    TraceStream(ERROR) << "CreateThread failed, err=" << error << std::endl;
    return false;
  }
  // m_shared is set only once the thread started, so Stop after a failed Start returns at once.
  m_shared = shared;
  TraceStream(INFO) << "StartBluetoothDiscoveryThread(): Thread successfully started" << std::endl;
  return true;
}

void BluetoothDiscovery::Stop() {
  if (!m_shared) return;
  {
    std::lock_guard lock(m_shared->mutex);
    // Setting the flag under the mutex means either the worker is mid-report and Stop waits for
    // it, or the worker later sees the flag and reports nothing.
    m_shared->stopping = true;
  }
  m_thread.StopAndJoin(platform::Thread::kDefaultStopTimeout);
  m_shared.reset();
}

void BluetoothDiscovery::ReadBluetoothDataThreadProc(const std::shared_ptr<Shared>& shared,
                                                     const platform::StopSignal& stop) {
  std::vector<std::unique_ptr<SerialPortProbe>> probes;
  for (const uint32_t number : InstalledComPorts()) {
    const std::string port = "COM" + std::to_string(number);
    TraceStream(INFO) << "Starting thread for " << port << std::endl;
    auto probe = std::make_unique<SerialPortProbe>(port);
    if (probe->StartDiscoveryThread() != 0) {
      TraceStream(ERROR) << "CreateThread failed for " << port << std::endl;
      continue;
    }
    probes.push_back(std::move(probe));
  }
  TraceStream(INFO) << "All thread's started => waiting" << std::endl;
  // Up to kChecks rounds of kCheckIntervalMs, so 100 x 100 ms gives the probes about 10 seconds; a
  // stop signal ends the wait early.
  for (int check = 0; check < kChecks; ++check) {
    bool allFinished = true;
    for (const auto& probe : probes) allFinished = allFinished && probe->Finished();
    if (allFinished) {
      TraceStream(INFO) << "Discovery done" << std::endl;
      break;
    }
    if (stop.WaitFor(std::chrono::milliseconds(kCheckIntervalMs))) break;
  }
  TraceStream(INFO) << "Discovery should be done => Interrupting remaining threads" << std::endl;
  for (const auto& probe : probes) probe->Interrupt();
  for (const auto& probe : probes) probe->WaitForThreadEnd(kProbeEndWaitMs);

  std::lock_guard lock(shared->mutex);
  if (shared->stopping) return;
  AnnouncementHandler handler(kDeviceKindBluetooth, shared->found);
  TraceStream(INFO) << "Discovery results:" << std::endl;
  for (const auto& probe : probes) {
    const std::string text = probe->Received();
    if (text.empty()) {
      TraceStream(INFO) << probe->portName() << ": No data" << std::endl;
      continue;
    }
    TraceStream(INFO) << probe->portName() << ": Message: " << text << std::endl;
    handler.HandleMessage(text, probe->portName());
  }
  if (shared->done) shared->done();
}

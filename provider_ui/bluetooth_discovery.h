#pragma once

#include <functional>
#include <memory>

#include "platform/thread.h"
#include "provider_ui/announcement_handler.h"

// The Bluetooth device search: probes every port of the serial device map
// at once (a paired phone's serial port profile link is one of them) and
// reports the phones whose application announced itself on its port. The
// probes get kChecks checks kCheckIntervalMs apart to finish; the rest are
// interrupted and waited for kProbeEndWaitMs each.
class BluetoothDiscovery {
 public:
  static constexpr int kCheckIntervalMs = 100;
  static constexpr int kChecks = 100;
  static constexpr int kProbeEndWaitMs = 500;

  BluetoothDiscovery() = default;
  // Stops the search.
  ~BluetoothDiscovery();
  BluetoothDiscovery(const BluetoothDiscovery&) = delete;
  BluetoothDiscovery& operator=(const BluetoothDiscovery&) = delete;

  // Starts the search thread: `found` for every phone, then `done` once at
  // the end (both on that thread; neither after Stop has returned). False
  // (traced) when the thread cannot start.
  bool Start(AnnouncementHandler::Found found, std::function<void()> done);

  // Ends the search early: the probes are interrupted, nothing more is
  // reported. Any thread but the search's.
  void Stop();

 private:
  struct Shared;
  static void ReadBluetoothDataThreadProc(const std::shared_ptr<Shared>& shared, const platform::StopSignal& stop);

  std::shared_ptr<Shared> m_shared;
  platform::Thread m_thread;
};

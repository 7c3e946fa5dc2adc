/*
 * Refreshes the serial device map, then lists it from a read-only registry store and returns the
 * COM numbers of mapped entries. A store that does not open or a listing error gives an empty
 * list.
 */
#include "provider_ui/serial_ports.h"

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"
#include "provider/serial_device_refresh.h"

std::vector<uint32_t> InstalledComPorts() {
  TraceStream(INFO) << "Discovering installed COM-Ports" << std::endl;
  RefreshSerialDeviceMap();
  std::vector<uint32_t> numbers;
  platform::RegistryStore store(platform::RegistryAccess::kReadOnly);
  std::vector<platform::SerialPortEntry> entries;
  if (!store.IsOpen() || platform::ListSerialPorts(store, &entries) != platform::kErrorSuccess) return numbers;
  for (const auto& entry : entries) {
    // Entries that are not mapped are skipped.
    if (!entry.mapped) continue;
    numbers.push_back(entry.number);
    TraceStream(INFO) << "Port found: COM" << entry.number << std::endl;
  }
  return numbers;
}

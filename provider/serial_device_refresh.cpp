/*
 * Runs one scan of this machine's serial device directory into the registry store and traces the
 * result. A missing directory is traced as information and any other failure as an error; nothing
 * is returned.
 */
#include "provider/serial_device_refresh.h"

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/serial/serial_device_map.h"
#include "platform/win_errors.h"

void RefreshSerialDeviceMap() {
  FunctionTrace trace("RefreshSerialDeviceMap()");
  const auto directory = platform::SerialDeviceDirectory();
  platform::RegistryStore store;
  const uint32_t result = platform::ScanSerialDevices(store, directory);
  // A missing folder is only traced at INFO level, as a message without an error code.
  if (result == platform::kErrorPathNotFound) {
    TraceStream(INFO) << "No serial devices folder " << directory.string() << std::endl;
  } else if (result != platform::kErrorSuccess) {
    TraceStream(ERROR) << "Serial device scan of " << directory.string() << " failed: 0x" << std::hex
                       << result << std::endl;
  }
}

#include "service/host/service_control.h"

#include <filesystem>
#include <system_error>

#include "common/trace_log.h"
#include "platform/error_text.h"
#include "platform/errno_mapping.h"
#include "platform/win_errors.h"
#include "service/host/service_identity.h"
#include "service/host/systemd_manager.h"
#include "service/host/unit_file.h"

namespace {

// Connects to the manager; traces and returns the failure.
std::uint32_t ConnectManager(CSystemdManager& manager) {
  const std::uint32_t result = manager.Connect();
  if (result != 0) {
    TraceStream(ERROR) << "Unable to connect to ServiceControlManager: " << platform::ErrorMessageText(result)
                       << " (" << manager.problem() << ")" << std::endl;
  }
  return result;
}

// Connects and finds the service's unit; false (traced) when either fails.
bool OpenService(CSystemdManager& manager, std::string* unitPath) {
  if (ConnectManager(manager) != 0) return false;
  const std::uint32_t result = manager.LoadUnit(kServiceUnitName, unitPath);
  if (result != 0) {
    TraceStream(ERROR) << "OpenService failed: " << result << " " << manager.problem() << std::endl;
    return false;
  }
  return true;
}

}  // namespace

std::string getExecutablePath() {
  FunctionTrace trace("getExecutablePath()");
  std::error_code error;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  TraceStream(INFO) << "ExecutablePath: " << path << std::endl;
  return path;
}

std::uint32_t InstallService(const std::string& path) {
  FunctionTrace trace("InstallService()");
  CSystemdManager manager;
  if (const std::uint32_t result = ConnectManager(manager); result != 0) return result;
  const std::uint32_t created = CreateUnitFile(ServiceUnitPath(), ServiceUnitText(path));
  if (created == platform::kErrorServiceExists) {
    TraceStream(ERROR) << "The specified service already exists." << std::endl;
    return created;
  }
  if (created != 0) {
    TraceStream(ERROR) << "Unable to write " << ServiceUnitPath().string() << ": "
                       << platform::ErrorMessageText(created) << std::endl;
    return created;
  }
  if (const std::uint32_t result = manager.Reload(); result != 0) {
    TraceStream(ERROR) << "Unable to reload ServiceControlManager: 0x" << std::hex << result << std::dec << " "
                       << manager.problem() << std::endl;
    return result;
  }
  if (const std::uint32_t result = manager.EnableUnitFile(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "Unable to set Service Delayed AutoStart: 0x" << std::hex << result << std::dec << " "
                       << manager.problem() << std::endl;
    return result;
  }
  TraceStream(INFO) << "CreateService successful" << std::endl;
  return platform::kErrorSuccess;
}

std::uint32_t UnInstallService() {
  FunctionTrace trace("UnInstallService()");
  CSystemdManager manager;
  if (const std::uint32_t result = ConnectManager(manager); result != 0) return result;
  const std::filesystem::path unit = ServiceUnitPath();
  std::error_code error;
  if (!std::filesystem::is_regular_file(unit, error)) {
    TraceStream(ERROR) << "OpenService failed: " << kErrorServiceDoesNotExist << std::endl;
    return kErrorServiceDoesNotExist;
  }
  if (const std::uint32_t result = manager.DisableUnitFile(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "DeleteService failed: " << result << " " << manager.problem() << std::endl;
    return result;
  }
  if (!std::filesystem::remove(unit, error)) {
    const std::uint32_t result = platform::WinErrorFromErrno(error.value());
    TraceStream(ERROR) << "DeleteService failed: " << result << " " << platform::ErrorMessageText(result)
                       << std::endl;
    return result;
  }
  // The manager forgets the unit once it reads the unit files again.
  if (const std::uint32_t result = manager.Reload(); result != 0) {
    TraceStream(WARNING) << "Unable to reload ServiceControlManager: 0x" << std::hex << result << std::dec << " "
                         << manager.problem() << std::endl;
  }
  TraceStream(INFO) << "DeleteService successful" << std::endl;
  return platform::kErrorSuccess;
}

void StartvTSPService() {
  FunctionTrace trace("StartvTSPService()");
  TraceStream(INFO) << "Opening ServiceControlManager (SC_MANAGER_CREATE_SERVICE)" << std::endl;
  CSystemdManager manager;
  if (ConnectManager(manager) != 0) return;
  TraceStream(INFO) << "Opening ServiceControlManager -> done" << std::endl;
  TraceStream(INFO) << "Opening Service connection (SERVICE_ALL_ACCESS)" << std::endl;
  std::string unitPath;
  const std::uint32_t found = manager.LoadUnit(kServiceUnitName, &unitPath);
  if (found != 0) {
    TraceStream(ERROR) << "OpenService failed: " << found << " " << manager.problem() << std::endl;
    return;
  }
  TraceStream(INFO) << "Opening Service connection -> done" << std::endl;
  TraceStream(INFO) << "Starting service" << std::endl;
  if (const std::uint32_t result = manager.StartUnit(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "StartService failed: " << result << " " << manager.problem() << std::endl;
    return;
  }
  TraceStream(INFO) << "Starting service -> done" << std::endl;
  TraceStream(INFO) << "Closing ServiceHandles" << std::endl;
}

void StopvTSPService() {
  FunctionTrace trace("StopvTSPService()");
  CSystemdManager manager;
  std::string unitPath;
  if (!OpenService(manager, &unitPath)) return;
  std::string state;
  if (const std::uint32_t result = manager.ActiveState(unitPath, &state); result != 0) {
    TraceStream(ERROR) << "QueryServiceStatus failed: " << result << " " << manager.problem() << std::endl;
    return;
  }
  // A service that is not running is left alone.
  if (state != "active" && state != "reloading") return;
  if (const std::uint32_t result = manager.StopUnit(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "ControlService failed: " << result << " " << manager.problem() << std::endl;
  }
}

/*
 * Installs, removes, starts and stops the service as a systemd unit. Each public function creates
 * its own CSystemdManager, connects first and then runs its steps in order, returning at the first
 * failure. Results are unsigned error codes, 0 for success; failures are traced with the manager's
 * problem text and told to the operator once, mostly through Refused. Installing writes the unit
 * file before the manager reloads and enables it, and removing disables the unit before the file
 * is deleted and the manager reloads.
 */
#include "service/host/service_control.h"

#include <filesystem>
#include <system_error>

#include "common/trace_log.h"
#include "platform/error_text.h"
#include "platform/errno_mapping.h"
#include "platform/win_errors.h"
#include "service/host/operator_message.h"
#include "service/host/service_identity.h"
#include "service/host/systemd_manager.h"
#include "service/host/unit_file.h"

namespace {

// Tells the operator why `action` failed: that there is no service manager
// when that is the cause, else the manager's own words. Returns `result`.
std::uint32_t Refused(const CSystemdManager& manager, const std::string& action, std::uint32_t result) {
  // Checked first, so without a manager the advice replaces any message tied to the result code.
  if (manager.ManagerAbsent()) {
    TellOperator(NoServiceManagerAdvice());
  } else if (result == kErrorServiceDoesNotExist) {
    // A missing unit gets a hint to install it instead of the manager's text.
    TellOperator("cannot " + action + ": the service is not installed (brackwen --install)");
  } else {
    TellOperator("cannot " + action + ": " + manager.problem());
  }
  return result;
}

// Connects to the manager; traces and returns the failure.
std::uint32_t ConnectManager(CSystemdManager& manager) {
  // Only traced here; callers pass the code to Refused, so the operator is told once.
  const std::uint32_t result = manager.Connect();
  if (result != 0) {
    TraceStream(ERROR) << "Unable to connect to ServiceControlManager: " << platform::ErrorMessageText(result)
                       << " (" << manager.problem() << ")" << std::endl;
  }
  return result;
}

// Connects and finds the service's unit; the failure, traced and told.
std::uint32_t OpenService(CSystemdManager& manager, const std::string& action, std::string* unitPath) {
  if (const std::uint32_t result = ConnectManager(manager); result != 0) return Refused(manager, action, result);
  // LoadUnit fills `unitPath`, which StopvTSPService then uses to query the unit's state.
  const std::uint32_t result = manager.LoadUnit(kServiceUnitName, unitPath);
  if (result != 0) {
    TraceStream(ERROR) << "OpenService failed: " << result << " " << manager.problem() << std::endl;
    return Refused(manager, action, result);
  }
  return platform::kErrorSuccess;
}

}  // namespace

std::string getExecutablePath() {
  FunctionTrace trace("getExecutablePath()");
  std::error_code error;
  // /proc/self/exe links to the running binary. With the error_code overload, a failed read gives
  // an empty path instead of an exception, and that empty path is traced and returned.
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  TraceStream(INFO) << "ExecutablePath: " << path << std::endl;
  return path;
}

std::uint32_t InstallService(const std::string& path) {
  FunctionTrace trace("InstallService()");
  const std::string action = "install the service";
  CSystemdManager manager;
  if (const std::uint32_t result = ConnectManager(manager); result != 0) return Refused(manager, action, result);
  // The unit text is built from `path`. CreateUnitFile reports an existing file as
  // kErrorServiceExists, which is handled apart from other write failures.
  const std::uint32_t created = CreateUnitFile(ServiceUnitPath(), ServiceUnitText(path));
  if (created == platform::kErrorServiceExists) {
    TraceStream(ERROR) << "The specified service already exists." << std::endl;
    TellOperator("the service is installed already (" + ServiceUnitPath().string() + ")");
    return created;
  }
  if (created != 0) {
    TraceStream(ERROR) << "Unable to write " << ServiceUnitPath().string() << ": "
                       << platform::ErrorMessageText(created) << std::endl;
    TellOperator("cannot write " + ServiceUnitPath().string() + ": " + platform::ErrorMessageText(created));
    return created;
  }
  // The reload comes after the file is written, so the manager sees the new unit before
  // EnableUnitFile names it.
  if (const std::uint32_t result = manager.Reload(); result != 0) {
    TraceStream(ERROR) << "Unable to reload ServiceControlManager: 0x" << std::hex << result << std::dec << " "
                       << manager.problem() << std::endl;
    // No manager read it: the unit written just now goes again, so that a
    // failed install leaves nothing behind.
    std::error_code ignored;
    std::filesystem::remove(ServiceUnitPath(), ignored);
    return Refused(manager, action, result);
  }
  if (const std::uint32_t result = manager.EnableUnitFile(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "Unable to set Service Delayed AutoStart: 0x" << std::hex << result << std::dec << " "
                       << manager.problem() << std::endl;
    return Refused(manager, action, result);
  }
  TraceStream(INFO) << "CreateService successful" << std::endl;
  return platform::kErrorSuccess;
}

std::uint32_t UnInstallService() {
  FunctionTrace trace("UnInstallService()");
  const std::string action = "remove the service";
  CSystemdManager manager;
  if (const std::uint32_t result = ConnectManager(manager); result != 0) return Refused(manager, action, result);
  const std::filesystem::path unit = ServiceUnitPath();
  std::error_code error;
  // An installed service is recognised by its unit file. Without the file the result is
  // kErrorServiceDoesNotExist, and the operator gets the hint to install.
  if (!std::filesystem::is_regular_file(unit, error)) {
    TraceStream(ERROR) << "OpenService failed: " << kErrorServiceDoesNotExist << std::endl;
    return Refused(manager, action, kErrorServiceDoesNotExist);
  }
  // The unit is disabled while its file still exists, before the file is deleted below.
  if (const std::uint32_t result = manager.DisableUnitFile(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "DeleteService failed: " << result << " " << manager.problem() << std::endl;
    return Refused(manager, action, result);
  }
  if (!std::filesystem::remove(unit, error)) {
    // The filesystem error is mapped from errno to the same code family the other steps return.
    const std::uint32_t result = platform::WinErrorFromErrno(error.value());
    TraceStream(ERROR) << "DeleteService failed: " << result << " " << platform::ErrorMessageText(result)
                       << std::endl;
    TellOperator("cannot remove " + unit.string() + ": " + platform::ErrorMessageText(result));
    return result;
  }
  // The manager forgets the unit once it reads the unit files again.
  if (const std::uint32_t result = manager.Reload(); result != 0) {
    // Only a warning: the file is already gone, so the removal still counts as successful.
    TraceStream(WARNING) << "Unable to reload ServiceControlManager: 0x" << std::hex << result << std::dec << " "
                         << manager.problem() << std::endl;
  }
  TraceStream(INFO) << "DeleteService successful" << std::endl;
  return platform::kErrorSuccess;
}

std::uint32_t StartvTSPService() {
  FunctionTrace trace("StartvTSPService()");
  const std::string action = "start the service";
  TraceStream(INFO) << "Opening ServiceControlManager (SC_MANAGER_CREATE_SERVICE)" << std::endl;
  CSystemdManager manager;
  if (const std::uint32_t result = ConnectManager(manager); result != 0) return Refused(manager, action, result);
  TraceStream(INFO) << "Opening ServiceControlManager -> done" << std::endl;
  TraceStream(INFO) << "Opening Service connection (SERVICE_ALL_ACCESS)" << std::endl;
  std::string unitPath;
  // The same steps as OpenService, with progress traced between them.
  const std::uint32_t found = manager.LoadUnit(kServiceUnitName, &unitPath);
  if (found != 0) {
    TraceStream(ERROR) << "OpenService failed: " << found << " " << manager.problem() << std::endl;
    return Refused(manager, action, found);
  }
  TraceStream(INFO) << "Opening Service connection -> done" << std::endl;
  TraceStream(INFO) << "Starting service" << std::endl;
  if (const std::uint32_t result = manager.StartUnit(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "StartService failed: " << result << " " << manager.problem() << std::endl;
    return Refused(manager, action, result);
  }
  TraceStream(INFO) << "Starting service -> done" << std::endl;
  TraceStream(INFO) << "Closing ServiceHandles" << std::endl;
  return platform::kErrorSuccess;
}

std::uint32_t StopvTSPService() {
  FunctionTrace trace("StopvTSPService()");
  const std::string action = "stop the service";
  CSystemdManager manager;
  std::string unitPath;
  if (const std::uint32_t result = OpenService(manager, action, &unitPath); result != 0) return result;
  std::string state;
  // The active state is read through the unit path that LoadUnit returned.
  if (const std::uint32_t result = manager.ActiveState(unitPath, &state); result != 0) {
    TraceStream(ERROR) << "QueryServiceStatus failed: " << result << " " << manager.problem() << std::endl;
    return Refused(manager, action, result);
  }
  // A service that is not running is left alone.
  if (state != "active" && state != "reloading") return platform::kErrorSuccess;
  // Only "active" and "reloading" reach this point; for example, "inactive" or "failed" has
  // already returned success without a stop request.
  if (const std::uint32_t result = manager.StopUnit(kServiceUnitName); result != 0) {
    TraceStream(ERROR) << "ControlService failed: " << result << " " << manager.problem() << std::endl;
    return Refused(manager, action, result);
  }
  return platform::kErrorSuccess;
}

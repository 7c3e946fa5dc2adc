/*
 * Talks to systemd's manager over the system D-Bus with sd-bus. Connect opens the bus, and manager
 * calls go through CallManager, which turns a negative sd-bus result into a Windows error through
 * Failed. Failed also keeps the readable message in m_problem and sets m_absent when the failure
 * means no manager is there to answer. Replies and errors are freed by small scope guards.
 */
#include "service/host/systemd_manager.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

#include "platform/errno_mapping.h"
#include "platform/win_errors.h"
#include "service/host/service_identity.h"

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";

// Frees a reply at scope end.
struct MessageRef {
  sd_bus_message* message = nullptr;
  ~MessageRef() { sd_bus_message_unref(message); }
};

// Frees an error at scope end.
struct ErrorRef {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorRef() { sd_bus_error_free(&error); }
};

}  // namespace

CSystemdManager::~CSystemdManager() { sd_bus_flush_close_unref(m_bus); }

std::uint32_t CSystemdManager::Connect() {
  const int result = sd_bus_open_system(&m_bus);
  if (result < 0) {
    // Without a bus there is no manager to reach either; sd-bus returns a negative errno, negated
    // here before it is mapped.
    m_problem = std::strerror(-result);
    m_absent = true;
    return platform::WinErrorFromErrno(-result);
  }
  return platform::kErrorSuccess;
}

std::uint32_t CSystemdManager::Failed(int result, const sd_bus_error& error) {
  m_problem = error.message != nullptr ? error.message : std::strerror(-result);
  // The bus is there but no manager owns its name (or the bus failed to
  // start one); a bus opened lazily may also only now find that nothing
  // listens on its socket.
  const char* name = error.name != nullptr ? error.name : "";
  m_absent = std::strcmp(name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0 ||
             std::strcmp(name, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0 ||
             std::strncmp(name, "org.freedesktop.DBus.Error.Spawn.", 33) == 0 ||
             (!sd_bus_error_is_set(&error) && (-result == ENOENT || -result == ECONNREFUSED));
  // A unit the manager does not know maps to kErrorServiceDoesNotExist (1060) rather than to the
  // errno's mapping.
  if (sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit")) return kErrorServiceDoesNotExist;
  return platform::WinErrorFromErrno(-result);
}

template <class... Args>
std::uint32_t CSystemdManager::CallManager(const char* method, sd_bus_message** reply, const char* signature,
                                           Args... args) {
  // Before a successful Connect there is no bus: kErrorInvalidHandle, without a call.
  if (m_bus == nullptr) return platform::kErrorInvalidHandle;
  ErrorRef error;
  const int result = sd_bus_call_method(m_bus, kDestination, kManagerPath, kManagerInterface, method, &error.error,
                                        reply, signature, args...);
  return result < 0 ? Failed(result, error.error) : platform::kErrorSuccess;
}

std::uint32_t CSystemdManager::Reload() { return CallManager("Reload", nullptr, ""); }

std::uint32_t CSystemdManager::EnableUnitFile(const std::string& unit) {
  // Persistent (not for this boot only), without replacing other links.
  return CallManager("EnableUnitFiles", nullptr, "asbb", 1, unit.c_str(), 0, 0);
}

std::uint32_t CSystemdManager::DisableUnitFile(const std::string& unit) {
  // One unit name, then runtime false, as for enabling.
  return CallManager("DisableUnitFiles", nullptr, "asb", 1, unit.c_str(), 0);
}

std::uint32_t CSystemdManager::LoadUnit(const std::string& unit, std::string* objectPath) {
  MessageRef reply;
  if (const std::uint32_t result = CallManager("LoadUnit", &reply.message, "s", unit.c_str()); result != 0) {
    return result;
  }
  const char* path = nullptr;
  // The reply holds the unit's object path; a reply that cannot be read as one gives
  // kErrorInvalidData.
  const int read = sd_bus_message_read(reply.message, "o", &path);
  if (read < 0) {
    m_problem = std::strerror(-read);
    return platform::kErrorInvalidData;
  }
  *objectPath = path;
  // The manager loads a unit it has no file for as "not-found".
  std::string loadState;
  if (m_bus != nullptr) {
    ErrorRef error;
    char* text = nullptr;
    if (sd_bus_get_property_string(m_bus, kDestination, path, kUnitInterface, "LoadState", &error.error, &text) >=
        0) {
      loadState = text;
      std::free(text);
    }
  }
  // A failed LoadState read leaves loadState empty, so the unit then counts as found.
  if (loadState == "not-found") {
    m_problem = "Unit " + unit + " not found.";
    return kErrorServiceDoesNotExist;
  }
  return platform::kErrorSuccess;
}

std::uint32_t CSystemdManager::ActiveState(const std::string& objectPath, std::string* state) {
  if (m_bus == nullptr) return platform::kErrorInvalidHandle;
  ErrorRef error;
  char* text = nullptr;
  const int result = sd_bus_get_property_string(m_bus, kDestination, objectPath.c_str(), kUnitInterface,
                                                "ActiveState", &error.error, &text);
  if (result < 0) return Failed(result, error.error);
  *state = text;
  // The string was allocated by sd-bus and is freed once copied.
  std::free(text);
  return platform::kErrorSuccess;
}

std::uint32_t CSystemdManager::StartUnit(const std::string& unit) {
  // Job mode "replace": the new job takes the place of a conflicting queued job for the unit.
  return CallManager("StartUnit", nullptr, "ss", unit.c_str(), "replace");
}

std::uint32_t CSystemdManager::StopUnit(const std::string& unit) {
  return CallManager("StopUnit", nullptr, "ss", unit.c_str(), "replace");
}

#pragma once

#include <cstdint>

// How the service is known to the service manager.
inline constexpr const char* kServiceName = "Kestavon";
inline constexpr const char* kServiceDisplayName = "Zentavrix Kestavon";
inline constexpr const char* kServiceDescription = "Zentavrix Kestavon, Brackwen";
// The unit the service is installed as, and the unit of the telephony
// daemon whose lines it opens.
inline constexpr const char* kServiceUnitName = "kestavon.service";
inline constexpr const char* kTelephonyUnitName = "telephonyd.service";

// Windows error numbers the host reports (beside platform/win_errors.h).
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;  // ERROR_SERVICE_DOES_NOT_EXIST
// Exit code of a service whose server did not start.
inline constexpr std::uint32_t kServerStartFailedExitCode = 60000;

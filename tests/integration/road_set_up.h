#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/records/address_settings.h"

// Set-up steps the roads of a call share, each in the system root that is
// current. Each gives false and says why in *problem.
namespace testsupport {

// Runs a program of the build, `command` being its name and arguments, with
// QLINE_PIN set to `pin` unless it is empty.
bool RunSetUpProgram(const std::vector<std::string>& command, const std::string& pin, std::string* problem);

// quorvanta.tsp in the provider list, a location without number rewriting
// (country 1), and line 0 a WiFi line named `name` to a phone on
// 127.0.0.1:`port` with `pin`, cloud fallback off.
bool SetUpWifiLine(const std::string& name, uint16_t port, const std::string& pin, std::string* problem);

// The service's configuration: it listens on 127.0.0.1:`port` (0 is a
// failure) and serves the line `lineName`, whose settings `adjust` may add
// to; its function path is off in the trace, its other lines stay.
bool WriteServiceConfiguration(uint16_t port, const std::string& lineName,
                               const std::function<void(CAddressSettings&)>& adjust, std::string* problem);

// kestavon.tsp in the provider list, pointed at a service on 127.0.0.1:`port`.
bool SetUpAgentClient(uint16_t port, std::string* problem);

// The agent (kestavon.tsp) started from now on writes its trace to a file,
// whose path goes to *traceFile.
bool TraceAgentToFile(std::string* traceFile, std::string* problem);

}  // namespace testsupport

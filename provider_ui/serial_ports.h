#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The serial ports of this machine as the configuration interface offers
// them: the COM numbers of the serial device map, brought up to date first.
std::vector<uint32_t> InstalledComPorts();

#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "service/records/server_configuration.h"
#include "telephony/tapi_contract.h"

// One open line of the TAPI layer as the line table shows it.
struct ConsoleLine {
  std::string name;
  std::size_t calls = 0;
  DWORD deviceId = 0;
};

// The console's "show addresses" table: a row per installed line record of
// `config` in stored order; an active line's row ends with the call count
// and device identifier of each open line of that exact name. The caller
// holds the configuration's lock.
void PrintLineTable(std::ostream& out, const CServerConfiguration& config, const std::vector<ConsoleLine>& lines);

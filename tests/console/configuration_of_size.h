#pragma once

#include <cstddef>

#include "service/records/server_configuration.h"

namespace consoletest {

// Fills the first line of `configuration` (one is made when there is none)
// with translation rules until the configuration's XML text has exactly
// `textSize` bytes: whole rules first, then the last rule's name takes up
// the rest. `textSize` must leave room for at least one rule.
void FillToTextSize(CServerConfiguration& configuration, std::size_t textSize);

}  // namespace consoletest

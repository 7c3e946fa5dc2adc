#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The system's message text for a Windows error number (platform/
// win_errors.h), as operators know it from the system's own messages, without
// a trailing line break. Numbers without a known text get a generic text
// naming the number.
std::string ErrorMessageText(uint32_t code);

}  // namespace platform

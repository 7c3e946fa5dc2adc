#pragma once

#include <string>

namespace platform {

// A freshly generated GUID in text form: 36 lower-case characters in groups
// of 8-4-4-4-12 joined by hyphens, no braces. Empty if none can be made.
std::string NewGuidText();

}  // namespace platform

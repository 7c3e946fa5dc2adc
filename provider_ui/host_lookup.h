#pragma once

#include <functional>
#include <string>

// Whether a phone's host name can be used to reach it: a dotted IPv4
// address always can; any other name when it resolves now.
bool NSLookupHostname(const std::string& name);

// How the wizard checks a host name (NSLookupHostname, or a stand-in).
using HostnameCheck = std::function<bool(const std::string& name)>;

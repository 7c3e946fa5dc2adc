/*
 * Decides whether a phone's hostname is usable: dotted IPv4 text passes at once, and any other
 * name must pass an IPv4-only getaddrinfo lookup.
 */
#include "provider_ui/host_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include "common/trace_log.h"
#include "provider/wifi_connection.h"

bool NSLookupHostname(const std::string& name) {
  if (IsDottedIPv4(name)) {
    TraceStream(INFO) << "NSLookupHostname(): Hostname is an IP-Adress, no need to look up: " << name << std::endl;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // An empty name fails without a lookup; only success matters, so the result list is freed
  // unread.
  const bool resolved = !name.empty() && getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0;
  if (found != nullptr) freeaddrinfo(found);
  TraceStream(INFO) << (resolved ? "NSLookupHostname(): gethostbyname: OK" : "NSLookupHostname(): gethostbyname: KO")
                    << std::endl;
  return resolved;
}

#pragma once

#include <string>
#include <vector>

namespace platform {

// What a verified TLS peer's certificate says of its holder: the subject's
// common name and its organisational units, in the order they appear.
struct PeerCertificate {
  std::string commonName;
  std::vector<std::string> organisationalUnits;
};

}  // namespace platform

#pragma once

#include <string>

namespace tapictl {

// Why the registry store cannot be read, in words with its path ("cannot
// open the registry store /var/lib/zentavrix/registry.db: permission
// denied"); empty when it can be read or does not exist yet (the first
// change creates it). The telephony functions report such a store only as
// a code; tapictl tells the user the reason.
std::string StoreProblem();

}  // namespace tapictl

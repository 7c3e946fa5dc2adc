/*
 * Generates a UUID with libuuid and returns its lower-case text of 36 characters.
 */
#include "platform/guid.h"

#include <uuid/uuid.h>

namespace platform {

std::string NewGuidText() {
  uuid_t value;
  uuid_generate(value);
  char text[37] = {};
  uuid_unparse_lower(value, text);
  return std::string(text);
}

}  // namespace platform

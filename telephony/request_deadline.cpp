/*
 * Reads the deadline setting once through the store helpers, with the built-in default as
 * fallback.
 */
#include "telephony/request_deadline.h"

#include "platform/registry_store.h"
#include "telephony/store_values.h"

namespace telephony {

namespace {
constexpr const char* kTelephonyKey = "Software\\Zentavrix\\Telephony";
}

std::chrono::milliseconds ReadRequestDeadline() {
  platform::RegistryStore store;
  const DWORD stored = ReadStoredNumber(store, kTelephonyKey, "RequestDeadlineMs", 0);
  // A stored 0 and an absent value both give 30000 ms, because the fallback passed is 0.
  return stored != 0 ? std::chrono::milliseconds(stored) : kDefaultRequestDeadline;
}

}  // namespace telephony

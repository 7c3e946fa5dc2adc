#pragma once

#include <chrono>

// How long the runtime lets a provider take to complete an asynchronous
// request before it fails the request itself (LINE_REPLY with
// LINEERR_OPERATIONFAILED) and drops the provider's late completion. It is
// longer than any wait a provider of the suite prescribes for its own peer
// (the agent waits 5 s for the service, the Android line twice 5 s for the
// phone), so a provider that keeps its word is never cut short. Setting:
// DWORD "RequestDeadlineMs" under Software\Zentavrix\Telephony (0 or
// absent: the default), read once when the runtime starts.
namespace telephony {

inline constexpr std::chrono::milliseconds kDefaultRequestDeadline{30000};

std::chrono::milliseconds ReadRequestDeadline();

}  // namespace telephony

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "telephony/wire_frame.h"

// Carries out one request frame of a session against the daemon's runtime
// and builds the reply frame. Handles are checked against the session
// first: an application sees and uses only its own (another process's
// handle is as unknown to it as a made-up one).
namespace telephonyd {

class ClientSession;

// The number of applications attached to the daemon, for a status reply.
using ApplicationCounter = std::function<uint32_t()>;

// The reply to send; empty when the request is malformed (the caller then
// drops the peer).
std::vector<uint8_t> HandleRequest(ClientSession& session, telephony::wire::FrameReader& request,
                                   const ApplicationCounter& countApplications);

}  // namespace telephonyd
